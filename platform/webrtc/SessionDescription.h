#pragma once

#include <string>

namespace tzsdk::webrtc {

enum class SdpType { offer, answer };

// A session description as the signalling carries it.
struct SessionDescription {
  SdpType type = SdpType::offer;
  std::string sdp;
  bool operator==(const SessionDescription&) const = default;
};

}  // namespace tzsdk::webrtc
