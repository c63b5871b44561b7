#pragma once

#include "platform/webrtc/IceCandidate.h"
#include "platform/webrtc/PeerConnectionState.h"
#include "platform/webrtc/RtcError.h"

namespace tzsdk::webrtc {

// What a peer connection reports while it lives. Every call comes on the connection's own
// event thread (never the main queue), in the order things happened, and none starts once
// `PeerConnection::close` has returned. Override what you need.
class PeerConnectionObserver {
 public:
  virtual ~PeerConnectionObserver() = default;

  virtual void onSignalingStateChange(SignalingState) {}
  virtual void onIceGatheringStateChange(IceGatheringState) {}
  virtual void onIceConnectionStateChange(IceConnectionState) {}
  virtual void onConnectionStateChange(PeerConnectionState) {}
  // One local candidate, as soon as it is found (the local description carries it too).
  virtual void onIceCandidate(const IceCandidate&) {}
  // Something failed: ICE (once), DTLS (once), an element of the media, the media pipeline.
  virtual void onError(const RtcError&) {}
  // Something degraded without stopping the connection: no sound output (once; the platform's
  // diagnostic log gets the same line).
  virtual void onWarning(const RtcError&) {}
};

}  // namespace tzsdk::webrtc
