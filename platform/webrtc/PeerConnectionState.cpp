/*
 * Maps each peer-connection state enum to WebRTC's lowercase, hyphenated name for it, writing
 * `initial` as "new".
 */
#include "platform/webrtc/PeerConnectionState.h"

namespace tzsdk::webrtc {

// The returned views point at string literals, so they stay valid for the whole program and need
// no owner.
std::string_view toString(SignalingState state) {
  switch (state) {
    case SignalingState::stable: return "stable";
    case SignalingState::haveLocalOffer: return "have-local-offer";
    case SignalingState::haveRemoteOffer: return "have-remote-offer";
    case SignalingState::haveLocalPranswer: return "have-local-pranswer";
    case SignalingState::haveRemotePranswer: return "have-remote-pranswer";
    case SignalingState::closed: return "closed";
  }
  // Reached only for a value that names no enumerator, such as static_cast<SignalingState>(9).
  // With no default case, an enumerator missing its own case gets "unknown".
  return "unknown";
}

std::string_view toString(IceGatheringState state) {
  switch (state) {
    // `new` is a C++ keyword and cannot name an enumerator, so `initial` carries WebRTC's "new"
    // here and in the other state enums.
    case IceGatheringState::initial: return "new";
    case IceGatheringState::gathering: return "gathering";
    case IceGatheringState::complete: return "complete";
  }
  return "unknown";
}

std::string_view toString(IceConnectionState state) {
  switch (state) {
    case IceConnectionState::initial: return "new";
    case IceConnectionState::checking: return "checking";
    case IceConnectionState::connected: return "connected";
    case IceConnectionState::completed: return "completed";
    case IceConnectionState::failed: return "failed";
    case IceConnectionState::disconnected: return "disconnected";
    case IceConnectionState::closed: return "closed";
  }
  return "unknown";
}

std::string_view toString(PeerConnectionState state) {
  switch (state) {
    case PeerConnectionState::initial: return "new";
    case PeerConnectionState::connecting: return "connecting";
    case PeerConnectionState::connected: return "connected";
    case PeerConnectionState::disconnected: return "disconnected";
    case PeerConnectionState::failed: return "failed";
    case PeerConnectionState::closed: return "closed";
  }
  return "unknown";
}

}  // namespace tzsdk::webrtc
