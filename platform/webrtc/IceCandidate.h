#pragma once

#include <string>

namespace tzsdk::webrtc {

// One ICE candidate as the signalling carries it. `candidate` is the SDP attribute's value
// ("candidate:1 1 UDP 2122252543 192.0.2.7 50000 typ host"); an empty one says that the side
// that sent it has no more candidates.
struct IceCandidate {
  std::string mid;
  int mLineIndex = 0;
  std::string candidate;
  bool operator==(const IceCandidate&) const = default;
};

}  // namespace tzsdk::webrtc
