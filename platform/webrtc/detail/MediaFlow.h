#pragma once

#include <atomic>
#include <cstdint>

#include "platform/webrtc/MediaCounters.h"

namespace tzsdk::webrtc::detail {

// What the streaming threads count and what they are allowed to let through.
struct MediaFlow {
  std::atomic<std::uint64_t> videoFramesDecoded{0};
  std::atomic<std::uint64_t> audioBuffersDecoded{0};
  std::atomic<std::uint64_t> videoFramesSent{0};
  std::atomic<bool> audioDiscarded{false};
  // Received media reaches renderers and the sound output only once the peer's DTLS
  // certificate has been found to be the one its description announced.
  std::atomic<bool> peerVerified{false};

  MediaCounters snapshot() const {
    return {videoFramesDecoded.load(), audioBuffersDecoded.load(), videoFramesSent.load(),
            audioDiscarded.load()};
  }
};

}  // namespace tzsdk::webrtc::detail
