#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gst/gst.h>

#include "platform/base/Expected.h"
#include "platform/owt/ConferenceSubscribeOptions.h"
#include "platform/webrtc/PeerConnection.h"
#include "platform/webrtc/SdpSummary.h"
#include "platform/webrtc/detail/EventChannel.h"
#include "platform/webrtc/detail/GRef.h"
#include "platform/webrtc/detail/MediaFlow.h"
#include "platform/webrtc/detail/ReceivePath.h"
#include "platform/webrtc/detail/RemoteVideoTrack.h"
#include "platform/webrtc/detail/SendPath.h"

namespace tzsdk::webrtc::detail {

// The media thread's side of a peer connection: its pipeline (webrtcbin and the paths around
// it), the negotiation in progress and the states last reported. Everything here runs on the
// media thread; webrtcbin's signals, which come on its own threads, copy what they carry into
// plain values and hop here. Results and events leave through the event channel.
class PeerCore : public std::enable_shared_from_this<PeerCore> {
 public:
  using Done = std::monostate;
  template <typename T>
  using Completion = PeerConnection::Completion<T>;

  struct Parts {
    PeerConnectionConfiguration configuration;
    // Held weakly: the handle owns it, so its thread is never joined from the media thread.
    std::weak_ptr<EventChannel> events;
    std::shared_ptr<MediaFlow> flow;
    std::shared_ptr<RemoteVideoTrack> track;
  };

  // Media thread, as is everything below but `localDescription`. A core whose pipeline could
  // not be made (an element missing, a TURN server refused) is closed and fails every
  // operation with the reason.
  static std::shared_ptr<PeerCore> make(Parts parts);
  ~PeerCore();
  PeerCore(const PeerCore&) = delete;
  PeerCore& operator=(const PeerCore&) = delete;

  void createReceiveOffer(const owt::ConferenceSubscribeOptions& options,
                          Completion<LocalOffer> completion);
  void setRemoteAnswer(SessionDescription answer, Completion<Done> completion);
  void answerOffer(SessionDescription offer, SendingMedia media,
                   Completion<SessionDescription> completion);
  void addRemoteCandidate(IceCandidate candidate, Completion<Done> completion);
  void close();

  // Any thread.
  std::optional<SessionDescription> localDescription() const;

  // Webrtcbin's signals and the bus, once on the media thread.
  void onStateChanged(const char* property, int value);
  void onLocalCandidate(int mline, std::string candidate);
  void onBusMessage(GstMessage* message);
  void onDtlsState(int mline, int state, std::string remoteCertificate);
  void onMediaProblem(RtcError problem, bool warning);

 private:
  enum class Role { none, receiving, sending };

  explicit PeerCore(Parts parts);
  std::optional<RtcError> build();
  void connect(gpointer instance, const char* signal, GCallback handler);

  // Shared steps of both roles.
  void setLocal(SdpType type, std::string sdp);
  void onLocalSet();
  void finishLocalDescription();
  void applyRemote(SdpType type, SdpSummary summary, const std::string& sdp,
                   std::function<void(Expected<Done, RtcError>)> then);
  void onRemoteApplied();
  void watchDtls();
  void endRemoteCandidates();
  void failNegotiation(const RtcError& error);
  void reportError(const RtcError& error);
  void reportConnectionState(PeerConnectionState state);
  void stopMedia();

  template <typename T>
  void complete(Completion<T>& completion, Expected<T, RtcError> result);
  void notify(std::function<void(PeerConnectionObserver&)> event);

  Parts parts_;
  GRef<GstElement> pipeline_;
  GRef<GstElement> webrtcbin_;
  GRef<GSource> busWatch_;
  std::vector<std::pair<GRef<GObject>, gulong>> handlers_;
  std::unique_ptr<SendPath> sendPath_;
  std::vector<GRef<GstWebRTCDTLSTransport>> watchedTransports_;

  RtcError closedReason() const;

  Role role_ = Role::none;
  bool closed_ = false;
  std::optional<RtcError> failure_;  // why the pipeline could not be made
  bool mediaStopped_ = false;
  std::optional<SdpSummary> localSummary_;
  std::optional<SdpSummary> remoteSummary_;
  SdpType localType_ = SdpType::offer;
  bool waitingForGathering_ = false;
  bool gatheringComplete_ = false;
  bool remoteCandidatesEnded_ = false;
  unsigned timerGeneration_ = 0;
  Completion<LocalOffer> offerCompletion_;
  Completion<SessionDescription> answerCompletion_;
  Completion<Done> remoteCompletion_;

  std::optional<SignalingState> signaling_;
  std::optional<IceGatheringState> gathering_;
  std::optional<IceConnectionState> ice_;
  std::optional<PeerConnectionState> connection_;
  bool iceFailureReported_ = false;
  bool dtlsFailureReported_ = false;
  bool dtlsVerified_ = false;
  bool audioWarningReported_ = false;

  mutable std::mutex descriptionMutex_;
  std::optional<SessionDescription> localDescription_;  // guarded by descriptionMutex_
};

// Media thread: closes every core still alive (the process is exiting).
void closeEveryCore();

// Pipelines and webrtcbin elements made here and not finalised yet.
std::size_t liveMediaObjects();

}  // namespace tzsdk::webrtc::detail
