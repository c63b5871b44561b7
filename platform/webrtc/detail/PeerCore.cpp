#include "platform/webrtc/detail/PeerCore.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include "platform/base/DiagnosticLog.h"
#include "platform/webrtc/MediaEngine.h"
#include "platform/webrtc/detail/CertificateFingerprint.h"
#include "platform/webrtc/detail/GstElements.h"
#include "platform/webrtc/detail/Handed.h"
#include "platform/webrtc/detail/IceServerUris.h"
#include "platform/webrtc/detail/MediaThread.h"
#include "platform/webrtc/detail/PromiseReply.h"
#include "platform/webrtc/detail/RejectedSections.h"
#include "platform/webrtc/detail/RtpCodecs.h"

namespace tzsdk::webrtc::detail {
namespace {

using WeakCore = std::weak_ptr<PeerCore>;

std::atomic<std::size_t> liveObjects{0};

// Counts `object` until GStreamer finalises it.
void count(gpointer object) {
  ++liveObjects;
  g_object_weak_ref(
      G_OBJECT(object), [](gpointer, GObject*) { --liveObjects; }, nullptr);
}

RtcError closedError() { return {RtcError::Kind::closed, "the peer connection is closed"}; }
RtcError stateError(std::string message) {
  return {RtcError::Kind::invalidState, std::move(message)};
}

// Runs `step` on the media thread if the core still exists then.
void post(const WeakCore& weak, std::function<void(PeerCore&)> step) {
  MediaThread::shared().post([weak, step = std::move(step)] {
    if (const auto core = weak.lock()) step(*core);
  });
}

WeakCore weakOf(gpointer data) { return Handed<WeakCore>::copy(data); }

// Signal handlers: webrtcbin's threads. They copy what they carry and hop.
void onNotifyState(GObject* object, GParamSpec* spec, gpointer data) {
  int value = 0;
  g_object_get(object, spec->name, &value, nullptr);
  const char* name = g_param_spec_get_name(spec);  // interned: lives as long as the process
  post(weakOf(data), [name, value](PeerCore& core) { core.onStateChanged(name, value); });
}

void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
  post(weakOf(data), [mline, text = std::string(candidate ? candidate : "")](PeerCore& core) {
    core.onLocalCandidate(static_cast<int>(mline), text);
  });
}

using SharedPath = std::shared_ptr<const ReceivePath>;

void onPadAdded(GstElement* webrtcbin, GstPad* pad, gpointer data) {
  const auto path = Handed<SharedPath>::copy(data);
  const auto parent = GRef<GstElement>::adopt(GST_ELEMENT(gst_element_get_parent(webrtcbin)));
  if (parent) path->attach(GST_BIN(parent.get()), pad);
}

struct DtlsWatch {
  WeakCore core;
  int mline;
};

void onDtlsNotify(GObject* transport, GParamSpec*, gpointer data) {
  const auto watch = Handed<DtlsWatch>::copy(data);
  GstWebRTCDTLSTransportState state = GST_WEBRTC_DTLS_TRANSPORT_STATE_NEW;
  g_object_get(transport, "state", &state, nullptr);
  std::string pem;
  if (state == GST_WEBRTC_DTLS_TRANSPORT_STATE_CONNECTED) {
    gchar* certificate = nullptr;
    g_object_get(transport, "remote-certificate", &certificate, nullptr);
    const GCharPtr owned(certificate);
    if (owned) pem = owned.get();
  }
  post(watch.core, [mline = watch.mline, state, pem](PeerCore& core) {
    core.onDtlsState(mline, static_cast<int>(state), pem);
  });
}

gboolean onBus(GstBus*, GstMessage* message, gpointer data) {
  // Attached to the media thread's context: already there.
  if (const auto core = weakOf(data).lock()) core->onBusMessage(message);
  return G_SOURCE_CONTINUE;
}

std::optional<SignalingState> signalingState(int value) {
  switch (static_cast<GstWebRTCSignalingState>(value)) {
    case GST_WEBRTC_SIGNALING_STATE_STABLE: return SignalingState::stable;
    case GST_WEBRTC_SIGNALING_STATE_CLOSED: return SignalingState::closed;
    case GST_WEBRTC_SIGNALING_STATE_HAVE_LOCAL_OFFER: return SignalingState::haveLocalOffer;
    case GST_WEBRTC_SIGNALING_STATE_HAVE_REMOTE_OFFER: return SignalingState::haveRemoteOffer;
    case GST_WEBRTC_SIGNALING_STATE_HAVE_LOCAL_PRANSWER: return SignalingState::haveLocalPranswer;
    case GST_WEBRTC_SIGNALING_STATE_HAVE_REMOTE_PRANSWER: return SignalingState::haveRemotePranswer;
  }
  return std::nullopt;
}

std::optional<IceGatheringState> gatheringState(int value) {
  switch (static_cast<GstWebRTCICEGatheringState>(value)) {
    case GST_WEBRTC_ICE_GATHERING_STATE_NEW: return IceGatheringState::initial;
    case GST_WEBRTC_ICE_GATHERING_STATE_GATHERING: return IceGatheringState::gathering;
    case GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE: return IceGatheringState::complete;
  }
  return std::nullopt;
}

std::optional<IceConnectionState> iceState(int value) {
  switch (static_cast<GstWebRTCICEConnectionState>(value)) {
    case GST_WEBRTC_ICE_CONNECTION_STATE_NEW: return IceConnectionState::initial;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING: return IceConnectionState::checking;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED: return IceConnectionState::connected;
    case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED: return IceConnectionState::completed;
    case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED: return IceConnectionState::failed;
    case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED: return IceConnectionState::disconnected;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED: return IceConnectionState::closed;
  }
  return std::nullopt;
}

std::optional<PeerConnectionState> connectionState(int value) {
  switch (static_cast<GstWebRTCPeerConnectionState>(value)) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_NEW: return PeerConnectionState::initial;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING: return PeerConnectionState::connecting;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED: return PeerConnectionState::connected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED: return PeerConnectionState::disconnected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED: return PeerConnectionState::failed;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED: return PeerConnectionState::closed;
  }
  return std::nullopt;
}

GstWebRTCBundlePolicy bundlePolicy(owt::BundlePolicy policy) {
  switch (policy) {
    case owt::BundlePolicy::balanced: return GST_WEBRTC_BUNDLE_POLICY_BALANCED;
    case owt::BundlePolicy::maxCompat: return GST_WEBRTC_BUNDLE_POLICY_MAX_COMPAT;
    case owt::BundlePolicy::maxBundle: return GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE;
  }
  return GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE;
}

// libnice probes for UPnP routers while gathering: 200 ms more, and multicast on the LAN.
void turnOffUpnp(GstElement* webrtcbin) {
  GObject* ice = nullptr;
  g_object_get(webrtcbin, "ice-agent", &ice, nullptr);
  const auto ownedIce = GRef<GObject>::adopt(ice);
  if (!ice || !g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) return;
  GObject* agent = nullptr;
  g_object_get(ice, "agent", &agent, nullptr);
  const auto ownedAgent = GRef<GObject>::adopt(agent);
  if (agent && g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "upnp")) {
    g_object_set(agent, "upnp", FALSE, nullptr);
  }
}

Expected<SessionDescriptionPtr, RtcError> descriptionOf(GstWebRTCSDPType type,
                                                        const std::string& sdp) {
  GstSDPMessage* message = nullptr;
  if (gst_sdp_message_new_from_text(sdp.c_str(), &message) != GST_SDP_OK || !message) {
    if (message) gst_sdp_message_free(message);
    return unexpected(RtcError{RtcError::Kind::invalidSdp, "the description does not parse"});
  }
  return SessionDescriptionPtr(gst_webrtc_session_description_new(type, message));
}

std::string textOf(const GstWebRTCSessionDescription* description) {
  if (!description || !description->sdp) return {};
  const GCharPtr text(gst_sdp_message_as_text(description->sdp));
  return text ? text.get() : "";
}

std::string midOfKind(const SdpSummary& summary, std::string_view kind) {
  for (const auto& media : summary.media) {
    if (media.kind == kind) return media.mid;
  }
  return {};
}

}  // namespace

PeerCore::PeerCore(Parts parts) : parts_(std::move(parts)) {}

PeerCore::~PeerCore() { close(); }

namespace {

// Every core made, so that the media thread's stop can close those still alive. Media thread.
std::vector<WeakCore>& everyCore() {
  static auto* const cores = new std::vector<WeakCore>();
  return *cores;
}

}  // namespace

std::shared_ptr<PeerCore> PeerCore::make(Parts parts) {
  auto core = std::shared_ptr<PeerCore>(new PeerCore(std::move(parts)));
  auto& cores = everyCore();
  std::erase_if(cores, [](const WeakCore& weak) { return weak.expired(); });
  cores.push_back(core);
  if (auto error = core->build()) {
    core->failure_ = std::move(error);
    core->close();
  }
  return core;
}

void closeEveryCore() {
  for (const auto& weak : std::exchange(everyCore(), {})) {
    if (const auto core = weak.lock()) core->close();
  }
}

RtcError PeerCore::closedReason() const { return failure_.value_or(closedError()); }

std::optional<RtcError> PeerCore::build() {
  // Runs behind the engine's start: GStreamer is up, or it says why not.
  if (auto failure = MediaEngine::status().failure) return failure;
  const auto& configuration = parts_.configuration;
  // The receive path is shared with the streaming thread that adds pads, so that thread
  // never waits for this one.
  const auto path = std::make_shared<const ReceivePath>(
      parts_.configuration, parts_.track, parts_.flow,
      [weak = weak_from_this()](RtcError problem, bool warning) {
        post(weak, [problem, warning](PeerCore& core) { core.onMediaProblem(problem, warning); });
      });
  if (const auto missing = firstMissingElement(path->requiredElements()); !missing.empty()) {
    return missingElementError(missing);
  }
  const auto uris = iceServerUris(configuration.rtc.iceServers());
  if (!uris) return uris.error();

  pipeline_ = GRef<GstElement>::adopt(gst_pipeline_new(nullptr));
  webrtcbin_ = GRef<GstElement>::adopt(gst_element_factory_make("webrtcbin", nullptr));
  GstElement* webrtc = webrtcbin_.get();
  count(pipeline_.get());
  count(webrtc);
  g_object_set(
      webrtc, "bundle-policy", bundlePolicy(configuration.rtc.bundlePolicy()), "latency",
      static_cast<guint>(std::max<std::int64_t>(0, configuration.jitterBufferLatency.count())),
      nullptr);
  if (!uris->stunServer.empty())
    g_object_set(webrtc, "stun-server", uris->stunServer.c_str(), nullptr);
  for (const auto& turn : uris->turnServers) {
    gboolean added = FALSE;
    g_signal_emit_by_name(webrtc, "add-turn-server", turn.c_str(), &added);
    if (!added) return RtcError{RtcError::Kind::invalidArgument, "webrtcbin refused a TURN server"};
  }
  gst_bin_add(GST_BIN(pipeline_.get()), webrtc);
  turnOffUpnp(webrtc);

  for (const char* signal : {"notify::signaling-state", "notify::ice-gathering-state",
                             "notify::ice-connection-state", "notify::connection-state"}) {
    connect(webrtc, signal, G_CALLBACK(&onNotifyState));
  }
  connect(webrtc, "on-ice-candidate", G_CALLBACK(&onIceCandidate));
  handlers_.emplace_back(
      GRef<GObject>::retain(G_OBJECT(webrtc)),
      g_signal_connect_data(webrtc, "pad-added", G_CALLBACK(&onPadAdded),
                            Handed<SharedPath>::make(path), &Handed<SharedPath>::destroyClosure,
                            GConnectFlags(0)));

  const auto bus = GRef<GstBus>::adopt(gst_element_get_bus(pipeline_.get()));
  busWatch_ = GRef<GSource>::adopt(gst_bus_create_watch(bus.get()));
  g_source_set_callback(busWatch_.get(),
                        reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(&onBus)),
                        Handed<WeakCore>::make(weak_from_this()), &Handed<WeakCore>::destroy);
  g_source_attach(busWatch_.get(), MediaThread::shared().context());

  if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    return RtcError{RtcError::Kind::mediaFailure, "the WebRTC pipeline does not start"};
  }
  return std::nullopt;
}

void PeerCore::connect(gpointer instance, const char* signal, GCallback handler) {
  const gulong id =
      g_signal_connect_data(instance, signal, handler, Handed<WeakCore>::make(weak_from_this()),
                            &Handed<WeakCore>::destroyClosure, GConnectFlags(0));
  handlers_.emplace_back(GRef<GObject>::retain(G_OBJECT(instance)), id);
}

template <typename T>
void PeerCore::complete(Completion<T>& completion, Expected<T, RtcError> result) {
  if (!completion) return;
  auto handler = std::exchange(completion, nullptr);
  if (const auto events = parts_.events.lock()) {
    events->complete(
        [handler = std::move(handler), result = std::move(result)] { handler(result); });
  }
}

void PeerCore::notify(std::function<void(PeerConnectionObserver&)> event) {
  if (const auto events = parts_.events.lock()) events->notify(std::move(event));
}

void PeerCore::createReceiveOffer(const owt::ConferenceSubscribeOptions& options,
                                  Completion<LocalOffer> completion) {
  if (closed_)
    return complete(completion, Expected<LocalOffer, RtcError>(unexpected(closedReason())));
  if (role_ != Role::none) {
    return complete(completion, Expected<LocalOffer, RtcError>(
                                    unexpected(stateError("an offer or answer was made already"))));
  }
  const auto codecs = receiveCodecs(options);
  if (!codecs)
    return complete(completion, Expected<LocalOffer, RtcError>(unexpected(codecs.error())));
  if (codecs->audio.empty() && codecs->video.empty()) {
    return complete(completion,
                    Expected<LocalOffer, RtcError>(unexpected(RtcError{
                        RtcError::Kind::invalidArgument, "neither audio nor video is asked for"})));
  }
  role_ = Role::receiving;
  offerCompletion_ = std::move(completion);
  for (const auto* kind : {&codecs->audio, &codecs->video}) {
    if (kind->empty()) continue;
    const auto caps = GRef<GstCaps>::adopt(gst_caps_from_string(capsText(*kind).c_str()));
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_signal_emit_by_name(webrtcbin_.get(), "add-transceiver",
                          GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps.get(), &transceiver);
    GRef<GstWebRTCRTPTransceiver>::adopt(transceiver);
  }
  const auto promise = promiseWith(
      RtcError::Kind::invalidState,
      [weak = weak_from_this()](Expected<const GstStructure*, RtcError> reply) {
        std::optional<std::string> sdp;
        RtcError error{RtcError::Kind::mediaFailure, "webrtcbin made no offer"};
        if (reply) {
          GstWebRTCSessionDescription* offer = nullptr;
          gst_structure_get(*reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
          const SessionDescriptionPtr owned(offer);
          if (owned) sdp = textOf(owned.get());
        } else {
          error = reply.error();
        }
        post(weak, [sdp, error](PeerCore& core) {
          if (sdp) {
            core.setLocal(SdpType::offer, *sdp);
          } else {
            core.failNegotiation(error);
          }
        });
      });
  g_signal_emit_by_name(webrtcbin_.get(), "create-offer", nullptr, promise.get());
}

void PeerCore::setLocal(SdpType type, std::string sdp) {
  if (closed_) return;
  auto summary = readSdp(sdp);
  auto description = descriptionOf(
      type == SdpType::offer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, sdp);
  if (!summary || !description) {
    return failNegotiation(
        {RtcError::Kind::mediaFailure, "webrtcbin made a description it cannot read back"});
  }
  localSummary_ = std::move(summary).value();
  localType_ = type;
  const auto promise =
      promiseWith(RtcError::Kind::invalidSdp,
                  [weak = weak_from_this()](Expected<const GstStructure*, RtcError> reply) {
                    std::optional<RtcError> error;
                    if (!reply) error = reply.error();
                    post(weak, [error](PeerCore& core) {
                      if (error) {
                        core.failNegotiation(*error);
                      } else {
                        core.onLocalSet();
                      }
                    });
                  });
  g_signal_emit_by_name(webrtcbin_.get(), "set-local-description", description->get(),
                        promise.get());
}

void PeerCore::onLocalSet() {
  if (closed_) return;
  waitingForGathering_ = true;
  if (gatheringComplete_) return finishLocalDescription();
  const unsigned generation = ++timerGeneration_;
  MediaThread::shared().postAfter(parts_.configuration.gatheringTimeout,
                                  [weak = weak_from_this(), generation] {
                                    const auto core = weak.lock();
                                    if (core && core->timerGeneration_ == generation)
                                      core->finishLocalDescription();
                                  });
}

void PeerCore::finishLocalDescription() {
  if (closed_ || !waitingForGathering_) return;
  waitingForGathering_ = false;
  GstWebRTCSessionDescription* description = nullptr;
  g_object_get(webrtcbin_.get(), "local-description", &description, nullptr);
  const SessionDescriptionPtr owned(description);
  const std::string sdp = textOf(owned.get());
  auto summary = readSdp(sdp);
  if (!summary)
    return failNegotiation(
        {RtcError::Kind::mediaFailure, "webrtcbin's local description does not read back"});
  localSummary_ = std::move(summary).value();
  const SessionDescription local{localType_, sdp};
  {
    std::lock_guard lock(descriptionMutex_);
    localDescription_ = local;
  }
  if (localType_ == SdpType::offer) {
    complete(offerCompletion_,
             Expected<LocalOffer, RtcError>(LocalOffer{local, midOfKind(*localSummary_, "audio"),
                                                       midOfKind(*localSummary_, "video")}));
  } else {
    complete(answerCompletion_, Expected<SessionDescription, RtcError>(local));
  }
}

void PeerCore::failNegotiation(const RtcError& error) {
  waitingForGathering_ = false;
  complete(offerCompletion_, Expected<LocalOffer, RtcError>(unexpected(error)));
  complete(answerCompletion_, Expected<SessionDescription, RtcError>(unexpected(error)));
}

void PeerCore::setRemoteAnswer(SessionDescription answer, Completion<Done> completion) {
  const auto fail = [&](RtcError error) {
    complete(completion, Expected<Done, RtcError>(unexpected(std::move(error))));
  };
  if (closed_) return fail(closedReason());
  if (role_ != Role::receiving || localType_ != SdpType::offer || !localSummary_ ||
      offerCompletion_ || remoteSummary_ || remoteCompletion_) {
    return fail(stateError("no offer waits for an answer"));
  }
  if (answer.type != SdpType::answer) {
    return fail({RtcError::Kind::invalidArgument, "the description is not an answer"});
  }
  auto summary = readSdp(answer.sdp);
  if (!summary) return fail(summary.error());
  if (const auto fits = checkAnswerFits(*localSummary_, *summary); !fits) return fail(fits.error());
  remoteCompletion_ = std::move(completion);
  applyRemote(
      SdpType::answer, std::move(summary).value(), withTransportOnRejectedSections(answer.sdp),
      [this](Expected<Done, RtcError> result) { complete(remoteCompletion_, std::move(result)); });
}

void PeerCore::applyRemote(SdpType type, SdpSummary summary, const std::string& sdp,
                           std::function<void(Expected<Done, RtcError>)> then) {
  auto description = descriptionOf(
      type == SdpType::offer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, sdp);
  if (!description) return then(unexpected(description.error()));
  const auto promise = promiseWith(RtcError::Kind::invalidSdp,
                                   [weak = weak_from_this(), summary = std::move(summary),
                                    then](Expected<const GstStructure*, RtcError> reply) {
                                     std::optional<RtcError> error;
                                     if (!reply) error = reply.error();
                                     post(weak, [error, summary, then](PeerCore& core) {
                                       if (core.closed_) return;
                                       if (error) return then(unexpected(*error));
                                       core.remoteSummary_ = summary;
                                       core.onRemoteApplied();
                                       then(Done{});
                                     });
                                   });
  g_signal_emit_by_name(webrtcbin_.get(), "set-remote-description", description->get(),
                        promise.get());
}

void PeerCore::onRemoteApplied() {
  watchDtls();
  const SdpSummary& remote = *remoteSummary_;
  const bool saysEnd =
      remote.endOfCandidates || std::any_of(remote.media.begin(), remote.media.end(),
                                            [](const SdpMedia& m) { return m.endOfCandidates; });
  const bool hasCandidates = std::any_of(remote.media.begin(), remote.media.end(),
                                         [](const SdpMedia& m) { return !m.candidates.empty(); });
  const bool gatherOnce = parts_.configuration.rtc.continualGatheringPolicy() ==
                          owt::ContinualGatheringPolicy::gatherOnce;
  if (saysEnd || (gatherOnce && hasCandidates)) return endRemoteCandidates();
  MediaThread::shared().postAfter(parts_.configuration.remoteCandidateWait,
                                  [weak = weak_from_this()] {
                                    if (const auto core = weak.lock()) core->endRemoteCandidates();
                                  });
}

void PeerCore::endRemoteCandidates() {
  if (closed_ || remoteCandidatesEnded_ || !remoteSummary_) return;
  remoteCandidatesEnded_ = true;
  for (std::size_t i = 0; i < remoteSummary_->media.size(); ++i) {
    if (remoteSummary_->media[i].port == 0) continue;  // refused, or bundled with the first
    g_signal_emit_by_name(webrtcbin_.get(), "add-ice-candidate", static_cast<guint>(i), "");
  }
}

void PeerCore::watchDtls() {
  GArray* transceivers = nullptr;
  g_signal_emit_by_name(webrtcbin_.get(), "get-transceivers", &transceivers);
  if (!transceivers) return;
  for (guint i = 0; i < transceivers->len; ++i) {
    auto* transceiver = g_array_index(transceivers, GstWebRTCRTPTransceiver*, i);
    guint mline = 0;
    GstWebRTCRTPReceiver* receiver = nullptr;
    g_object_get(transceiver, "mlineindex", &mline, "receiver", &receiver, nullptr);
    const auto ownedReceiver = GRef<GObject>::adopt(G_OBJECT(receiver));
    GstWebRTCDTLSTransport* transport = nullptr;
    if (receiver) g_object_get(receiver, "transport", &transport, nullptr);
    auto owned = GRef<GstWebRTCDTLSTransport>::adopt(transport);
    if (!owned || std::any_of(watchedTransports_.begin(), watchedTransports_.end(),
                              [&](const auto& known) { return known.get() == transport; })) {
      continue;
    }
    const gulong id =
        g_signal_connect_data(transport, "notify::state", G_CALLBACK(&onDtlsNotify),
                              Handed<DtlsWatch>::make({weak_from_this(), static_cast<int>(mline)}),
                              &Handed<DtlsWatch>::destroyClosure, GConnectFlags(0));
    handlers_.emplace_back(GRef<GObject>::retain(G_OBJECT(transport)), id);
    watchedTransports_.push_back(std::move(owned));
  }
  g_array_unref(transceivers);
}

void PeerCore::onDtlsState(int mline, int state, std::string remoteCertificate) {
  if (closed_ || mediaStopped_) return;
  if (state == GST_WEBRTC_DTLS_TRANSPORT_STATE_FAILED) {
    reportError({RtcError::Kind::dtlsFailure, "the DTLS handshake failed"});
    return;
  }
  if (state != GST_WEBRTC_DTLS_TRANSPORT_STATE_CONNECTED || dtlsVerified_) return;
  const std::string announced =
      remoteSummary_ ? remoteSummary_->fingerprintOf(static_cast<std::size_t>(mline)) : "";
  if (fingerprintMatches(announced, remoteCertificate)) {
    dtlsVerified_ = true;
    parts_.flow->peerVerified.store(true);
    return;
  }
  const auto actual = fingerprintLike(announced, remoteCertificate);
  reportError({RtcError::Kind::dtlsFailure,
               "the peer's DTLS certificate (" + actual.value_or("unreadable") +
                   ") is not the one its description announced (" + announced + ")"});
}

void PeerCore::answerOffer(SessionDescription offer, SendingMedia media,
                           Completion<SessionDescription> completion) {
  const auto fail = [&](RtcError error) {
    complete(completion, Expected<SessionDescription, RtcError>(unexpected(std::move(error))));
  };
  if (closed_) return fail(closedReason());
  if (role_ != Role::none) return fail(stateError("an offer or answer was made already"));
  if (offer.type != SdpType::offer) {
    return fail({RtcError::Kind::invalidArgument, "the description is not an offer"});
  }
  if (const auto missing = firstMissingElement(SendPath::requiredElements()); !missing.empty()) {
    return fail(missingElementError(missing));
  }
  auto summary = readSdp(offer.sdp);
  if (!summary) return fail(summary.error());
  const SendPlan plan = planSending(*summary, media);
  if (plan.empty()) {
    return fail({RtcError::Kind::incompatibleAnswer,
                 "the offer asks for nothing that can be sent (H.264 video, Opus audio)"});
  }
  role_ = Role::sending;
  answerCompletion_ = std::move(completion);
  SendPath::addTransceivers(webrtcbin_.get(), plan);
  applyRemote(SdpType::offer, std::move(summary).value(), offer.sdp,
              [this, plan, media = std::move(media)](Expected<Done, RtcError> result) {
                if (!result) return failNegotiation(result.error());
                auto path = SendPath::start(GST_BIN(pipeline_.get()), webrtcbin_.get(), plan, media,
                                            parts_.flow);
                if (!path) return failNegotiation(path.error());
                sendPath_ = std::move(path).value();
                const auto promise = promiseWith(
                    RtcError::Kind::invalidState,
                    [weak = weak_from_this()](Expected<const GstStructure*, RtcError> reply) {
                      std::optional<std::string> sdp;
                      RtcError error{RtcError::Kind::mediaFailure, "webrtcbin made no answer"};
                      if (reply) {
                        GstWebRTCSessionDescription* answer = nullptr;
                        gst_structure_get(*reply, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION,
                                          &answer, nullptr);
                        const SessionDescriptionPtr owned(answer);
                        if (owned) sdp = textOf(owned.get());
                      } else {
                        error = reply.error();
                      }
                      post(weak, [sdp, error](PeerCore& core) {
                        if (sdp) {
                          core.setLocal(SdpType::answer, *sdp);
                        } else {
                          core.failNegotiation(error);
                        }
                      });
                    });
                g_signal_emit_by_name(webrtcbin_.get(), "create-answer", nullptr, promise.get());
              });
}

void PeerCore::addRemoteCandidate(IceCandidate candidate, Completion<Done> completion) {
  const auto fail = [&](RtcError error) {
    complete(completion, Expected<Done, RtcError>(unexpected(std::move(error))));
  };
  if (closed_) return fail(closedReason());
  std::string text = candidate.candidate;
  if (text.rfind("a=", 0) == 0) text.erase(0, 2);
  if (!text.empty() && text.rfind("candidate:", 0) != 0) {
    return fail({RtcError::Kind::invalidArgument,
                 "\"" + text.substr(0, 40) + "\" is not an ICE candidate"});
  }
  int mline = candidate.mLineIndex;
  const SdpSummary* named = remoteSummary_  ? &*remoteSummary_
                            : localSummary_ ? &*localSummary_
                                            : nullptr;
  if (named && !candidate.mid.empty() && named->indexOfMid(candidate.mid) >= 0) {
    mline = named->indexOfMid(candidate.mid);
  }
  if (mline < 0) return fail({RtcError::Kind::invalidArgument, "the candidate names no m-line"});
  g_signal_emit_by_name(webrtcbin_.get(), "add-ice-candidate", static_cast<guint>(mline),
                        text.c_str());
  complete(completion, Expected<Done, RtcError>(Done{}));
}

void PeerCore::onStateChanged(const char* property, int value) {
  if (closed_ || mediaStopped_) return;
  const std::string_view name(property);
  if (name == "signaling-state") {
    const auto state = signalingState(value);
    if (!state || state == signaling_) return;
    signaling_ = state;
    notify([s = *state](PeerConnectionObserver& o) { o.onSignalingStateChange(s); });
  } else if (name == "ice-gathering-state") {
    const auto state = gatheringState(value);
    if (!state || state == gathering_) return;
    gathering_ = state;
    notify([s = *state](PeerConnectionObserver& o) { o.onIceGatheringStateChange(s); });
    if (state == IceGatheringState::complete) {
      gatheringComplete_ = true;
      finishLocalDescription();
    }
  } else if (name == "ice-connection-state") {
    const auto state = iceState(value);
    if (!state || state == ice_) return;
    ice_ = state;
    notify([s = *state](PeerConnectionObserver& o) { o.onIceConnectionStateChange(s); });
    if (state == IceConnectionState::failed) {
      reportError({RtcError::Kind::iceFailure, "no ICE candidate pair could connect"});
    }
  } else if (name == "connection-state") {
    const auto state = connectionState(value);
    if (!state) return;
    if (state == PeerConnectionState::connected && sendPath_) sendPath_->requestKeyFrame();
    reportConnectionState(*state);
  }
}

void PeerCore::reportConnectionState(PeerConnectionState state) {
  if (state == connection_) return;
  connection_ = state;
  notify([state](PeerConnectionObserver& o) { o.onConnectionStateChange(state); });
}

void PeerCore::onLocalCandidate(int mline, std::string candidate) {
  if (closed_ || candidate.empty()) return;
  if (candidate.rfind("a=", 0) == 0) candidate.erase(0, 2);
  std::string mid;
  if (localSummary_ && mline >= 0 &&
      static_cast<std::size_t>(mline) < localSummary_->media.size()) {
    mid = localSummary_->media[static_cast<std::size_t>(mline)].mid;
  }
  notify([c = IceCandidate{mid, mline, candidate}](PeerConnectionObserver& o) {
    o.onIceCandidate(c);
  });
}

void PeerCore::onBusMessage(GstMessage* message) {
  if (closed_ || GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR) return;
  GError* error = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(message, &error, &debug);
  const GErrorPtr ownedError(error);
  const GCharPtr ownedDebug(debug);
  // The name is read under the object's lock: the element may have been named on the
  // streaming thread that made it, and the bus hands messages over without a lock.
  const GCharPtr source(GST_MESSAGE_SRC(message) ? gst_object_get_name(GST_MESSAGE_SRC(message))
                                                 : nullptr);
  const std::string sourceName = source ? source.get() : "the pipeline";
  const bool dtls = sourceName.find("dtls") != std::string::npos;
  reportError({dtls ? RtcError::Kind::dtlsFailure : RtcError::Kind::mediaFailure,
               sourceName + ": " + (ownedError ? ownedError->message : "an error")});
}

void PeerCore::onMediaProblem(RtcError problem, bool warning) {
  if (closed_) return;
  if (!warning) return reportError(problem);
  if (problem.kind == RtcError::Kind::audioOutputUnavailable) {
    if (audioWarningReported_) return;
    audioWarningReported_ = true;
    DiagnosticLog::warning("WebRTC: " + problem.message);
  }
  notify([problem](PeerConnectionObserver& o) { o.onWarning(problem); });
}

void PeerCore::reportError(const RtcError& error) {
  if (error.kind == RtcError::Kind::iceFailure) {
    if (iceFailureReported_) return;
    iceFailureReported_ = true;
  }
  if (error.kind == RtcError::Kind::dtlsFailure) {
    if (dtlsFailureReported_) return;
    dtlsFailureReported_ = true;
  }
  notify([error](PeerConnectionObserver& o) { o.onError(error); });
  if (error.kind == RtcError::Kind::dtlsFailure) {
    // Nothing more flows from or to a peer that is not the one the signalling named.
    reportConnectionState(PeerConnectionState::failed);
    stopMedia();
  }
}

void PeerCore::stopMedia() {
  mediaStopped_ = true;
  parts_.flow->peerVerified.store(false);
  sendPath_.reset();
  if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
}

void PeerCore::close() {
  if (closed_) return;
  closed_ = true;
  ++timerGeneration_;
  sendPath_.reset();
  for (auto& [object, id] : handlers_) g_signal_handler_disconnect(object.get(), id);
  handlers_.clear();
  watchedTransports_.clear();
  if (busWatch_) g_source_destroy(busWatch_.get());
  busWatch_.reset();
  if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
  webrtcbin_.reset();
  pipeline_.reset();
  parts_.flow->peerVerified.store(false);
  complete(offerCompletion_, Expected<LocalOffer, RtcError>(unexpected(closedError())));
  complete(answerCompletion_, Expected<SessionDescription, RtcError>(unexpected(closedError())));
  complete(remoteCompletion_, Expected<Done, RtcError>(unexpected(closedError())));
}

std::optional<SessionDescription> PeerCore::localDescription() const {
  std::lock_guard lock(descriptionMutex_);
  return localDescription_;
}

std::size_t liveMediaObjects() { return liveObjects.load(); }

}  // namespace tzsdk::webrtc::detail
