#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/base/Expected.h"
#include "platform/owt/ConferenceSubscribeOptions.h"
#include "platform/owt/VideoTrack.h"
#include "platform/webrtc/IceCandidate.h"
#include "platform/webrtc/MediaCounters.h"
#include "platform/webrtc/PeerConnectionConfiguration.h"
#include "platform/webrtc/PeerConnectionObserver.h"
#include "platform/webrtc/RtcError.h"
#include "platform/webrtc/SendingMedia.h"
#include "platform/webrtc/SessionDescription.h"

namespace tzsdk::webrtc {

// The offer of the receiving role, with the mids it gave its media (the signalling names
// them); a mid is empty for a kind that is not received.
struct LocalOffer {
  SessionDescription description;
  std::string audioMid;
  std::string videoMid;
};

// A WebRTC peer connection on GStreamer's webrtcbin, in one of two roles:
// - receiving: `createReceiveOffer` (recvonly audio and video with the codecs asked for, in
//   that order), `setRemoteAnswer`, remote candidates; decoded video reaches the renderers of
//   `remoteVideoTrack()` as NV12 pixel buffers on a media thread, decoded audio the sound
//   output (see PeerConnectionConfiguration);
// - sending: `answerOffer` with the media to send (H.264 video from a track, Opus audio).
//
// Calls may come from any thread and return at once. Each operation completes exactly once,
// on the connection's event thread (the one the observer hears from; never the main queue):
// local descriptions once ICE gathering is complete, so they carry every candidate, which
// the observer also gets one by one. Everything GStreamer does runs on the process's media
// thread and GStreamer's own threads. Hold it by std::shared_ptr.
class PeerConnection {
 public:
  using Done = std::monostate;
  template <typename T>
  using Completion = std::function<void(Expected<T, RtcError>)>;

  // Fails (invalidArgument) when the configuration cannot be used, (closed) once the process
  // is exiting. Returns at once: the pipeline is made on the media thread, behind the media
  // engine's start; when an element the role needs is not installed, the connection's first
  // operation fails with missingElement. The observer is held weakly.
  static Expected<std::shared_ptr<PeerConnection>, RtcError> make(
      PeerConnectionConfiguration configuration, std::weak_ptr<PeerConnectionObserver> observer);

  // Starts the process's media engine (see MediaEngine), which `make` also does: calling it
  // early takes the engine's start off the first connection.
  static void prepare();

  // Closes the connection.
  ~PeerConnection();
  PeerConnection(const PeerConnection&) = delete;
  PeerConnection& operator=(const PeerConnection&) = delete;

  // Receiving role. Fails with invalidArgument for a codec that cannot be received (audio:
  // Opus, PCMU, PCMA; video: H.264), invalidState after an earlier offer.
  void createReceiveOffer(const owt::ConferenceSubscribeOptions& options,
                          Completion<LocalOffer> completion);
  // Fails with invalidSdp (does not parse, or webrtcbin refuses it), incompatibleAnswer (its
  // m-lines or codecs do not fit the offer), invalidState (no offer made).
  void setRemoteAnswer(SessionDescription answer, Completion<Done> completion);
  // The received video. Exists from the start, so renderers can be added before the offer.
  std::shared_ptr<owt::VideoTrack> remoteVideoTrack() const;

  // Sending role: answers `offer` once gathering is complete, sending what `media` holds in
  // the m-lines that ask for it (H.264, Opus). Fails with invalidSdp, invalidState,
  // missingElement (no encoder), incompatibleAnswer (the offer has no codec that can be sent).
  void answerOffer(SessionDescription offer, SendingMedia media,
                   Completion<SessionDescription> completion);

  // A candidate of the remote side, or its end of candidates (empty `candidate`). The m-line
  // is `mLineIndex`, or the one named `mid` when a remote description names it. Fails with
  // invalidArgument for text that is not a candidate.
  void addRemoteCandidate(IceCandidate candidate, Completion<Done> completion);

  // The pipelines and webrtcbin elements of this process's connections that GStreamer has
  // not freed yet: zero once every connection is closed and its threads have let go.
  static std::size_t liveMediaObjects();

  // The latest local description handed over, with its candidates.
  std::optional<SessionDescription> localDescription() const;
  MediaCounters counters() const;

  // Stops the media and tears the pipeline down (to GStreamer's NULL state) on the media
  // thread, without waiting for it; operations on their way complete with `closed`, later ones
  // fail with it. Once it returns, no observer call starts and the track's renderers get
  // nothing more. Idempotent. Not to be called from a renderer while it is being handed a
  // frame.
  void close();

  struct Shared;  // what the handle, the media thread and the streaming threads share

 private:
  explicit PeerConnection(std::shared_ptr<Shared> shared);

  std::shared_ptr<Shared> shared_;
};

}  // namespace tzsdk::webrtc
