#pragma once

#include <string_view>

namespace tzsdk::webrtc {

// The states of a peer connection, as WebRTC names them (`initial` is WebRTC's "new").
enum class SignalingState {
  stable,
  haveLocalOffer,
  haveRemoteOffer,
  haveLocalPranswer,
  haveRemotePranswer,
  closed,
};

enum class IceGatheringState { initial, gathering, complete };

enum class IceConnectionState {
  initial,
  checking,
  connected,
  completed,
  failed,
  disconnected,
  closed,
};

enum class PeerConnectionState { initial, connecting, connected, disconnected, failed, closed };

// WebRTC's names: "stable", "have-local-offer", "new", "checking", ...
std::string_view toString(SignalingState state);
std::string_view toString(IceGatheringState state);
std::string_view toString(IceConnectionState state);
std::string_view toString(PeerConnectionState state);

}  // namespace tzsdk::webrtc
