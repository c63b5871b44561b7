#pragma once

#include <cstdint>

namespace tzsdk::webrtc {

// What has flowed through a connection so far.
struct MediaCounters {
  std::uint64_t videoFramesDecoded = 0;   // handed to the remote video track
  std::uint64_t audioBuffersDecoded = 0;  // reached the sound output (or were discarded)
  std::uint64_t videoFramesSent = 0;      // taken from the sending role's track to encode
  bool audioDiscarded = false;            // received audio goes nowhere
};

}  // namespace tzsdk::webrtc
