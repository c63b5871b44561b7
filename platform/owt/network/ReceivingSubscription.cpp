/*
 * Runs one subscription from a receive-only offer to live media. begin makes the peer connection
 * and its offer; onOffer sends subscribe; onSubscribeAck learns the ids and sends the offer
 * through soac, releasing queued candidates; progress notifications bring the answer, the server's
 * candidates and readiness; startIfDue goes live once the answer is applied, the server is ready
 * and media flows. Connection completions reach it on the main queue through weak pointers. A
 * failure before going live is reported once through the outcome queues, and every end tears down
 * the connection and calls onEnded.
 */
#include "platform/owt/network/ReceivingSubscription.h"

#include <sstream>

#include "platform/base/DiagnosticLog.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/owt/network/FirstFrameWatch.h"
#include "platform/owt/network/NetworkSubscription.h"
#include "platform/owt/network/SubscriptionObserver.h"
#include "platform/owt/protocol/Acknowledgement.h"
#include "platform/owt/protocol/ConferenceErrorCode.h"
#include "platform/owt/protocol/SignalingNames.h"
#include "platform/owt/protocol/SubscriptionMessages.h"

namespace tzsdk::owt::network {
namespace {

using namespace protocol;

dispatch::MainQueue& mainQueue() { return dispatch::MainQueue::shared(); }

// Hands a connection's completion over to the subscription on the main queue.
template <typename T>
webrtc::PeerConnection::Completion<T> onMain(
    std::weak_ptr<ReceivingSubscription> weak,
    void (ReceivingSubscription::*step)(Expected<T, webrtc::RtcError>)) {
  return [weak = std::move(weak), step](Expected<T, webrtc::RtcError> result) {
    // The step runs on the main queue, and only if the subscription still exists when the task
    // runs.
    mainQueue().post([weak, step, result = std::move(result)]() mutable {
      if (const auto self = weak.lock()) ((*self).*step)(std::move(result));
    });
  };
}

// The values of the SDP's "a=candidate:" lines, without "a=".
std::set<std::string> candidatesIn(const std::string& sdp) {
  std::set<std::string> found;
  std::istringstream in(sdp);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A prefix test at position 0; substr(2) drops "a=", so "a=candidate:1 1 udp ..." is stored as
    // "candidate:1 1 udp ...", the key sendCandidate checks local candidates against.
    if (line.rfind("a=candidate:", 0) == 0) found.insert(line.substr(2));
  }
  return found;
}

ConferenceError mediaError(const std::string& what, const webrtc::RtcError& error) {
  return {kClientMediaFailure, what + ": " + error.description()};
}

ConferenceError signalingError(const std::string& what, const socketio::SessionError& error) {
  return {kConferenceUnknown, what + ": " + error.message};
}

}  // namespace

std::shared_ptr<ReceivingSubscription> ReceivingSubscription::start(Request request) {
  std::shared_ptr<ReceivingSubscription> subscription(new ReceivingSubscription(std::move(request)));
  // begin hands out weak_from_this, which works only once the shared_ptr exists, so it cannot run
  // in the constructor.
  subscription->begin();
  return subscription;
}

ReceivingSubscription::ReceivingSubscription(Request request)
    : request_(std::move(request)), streamId_(request_.stream ? request_.stream->streamId() : std::string()) {
  request_.media.gatheringTimeout = kGatheringWait;
}

// Its client is gone: nothing is reported, the media stops.
ReceivingSubscription::~ReceivingSubscription() {
  if (connection_) connection_->close();
}

void ReceivingSubscription::begin() {
  const std::weak_ptr<ReceivingSubscription> weak = weak_from_this();
  // The start deadline: still neither live nor ended after kStartTimeout means a kClientTimedOut
  // failure.
  mainQueue().postAfter(kStartTimeout, [weak] {
    const auto self = weak.lock();
    if (!self || self->phase_ == Phase::live || self->phase_ == Phase::ended) return;
    self->fail({kClientTimedOut, "The subscription's media did not start within " +
                                     std::to_string(kStartTimeout.count()) + " s."});
  });
  observer_ = std::make_shared<SubscriptionObserver>(weak);
  auto made = webrtc::PeerConnection::make(request_.media, observer_);
  if (!made) {
    // Reported on a later turn, as every outcome is.
    mainQueue().post([weak, error = made.error()] {
      if (const auto self = weak.lock()) self->fail(mediaError("The connection could not be made", error));
    });
    return;
  }
  connection_ = std::move(made).value();
  // The watch reports the first decoded frame through onMediaFlowing; it is removed on going live
  // or at teardown.
  watch_ = std::make_shared<FirstFrameWatch>(weak);
  connection_->remoteVideoTrack()->addRenderer(watch_);
  connection_->createReceiveOffer(request_.options, onMain<webrtc::LocalOffer>(weak, &ReceivingSubscription::onOffer));
}

void ReceivingSubscription::onOffer(Expected<webrtc::LocalOffer, webrtc::RtcError> offer) {
  // Each step checks its phase first, so a result arriving after the subscription failed, ended or
  // moved on is ignored.
  if (phase_ != Phase::offering) return;
  if (!offer) return fail(mediaError("The offer could not be made", offer.error()));
  const auto session = liveSession();
  if (!session) return fail({kConferenceUnknown, "The conference server is not connected."});
  auto message = subscribeMessage({streamId_, offer->audioMid, offer->videoMid});
  if (!message) return fail(message.error());
  // The offer's own candidates are recorded so that sendCandidate does not send them a second
  // time.
  offeredCandidates_ = candidatesIn(offer->description.sdp);
  // The SDP waits here until the ack gives the transport id that the soac offer needs.
  offerSdp_ = offer->description.sdp;
  phase_ = Phase::subscribing;
  session->emit(kSubscribe, std::move(*message),
                [weak = weak_from_this()](Expected<nlohmann::json, socketio::SessionError> answer) {
                  if (const auto self = weak.lock()) self->onSubscribeAck(std::move(answer));
                });
}

void ReceivingSubscription::onSubscribeAck(Expected<nlohmann::json, socketio::SessionError> answer) {
  if (phase_ != Phase::subscribing) return;
  if (!answer) return fail(signalingError("The conference did not answer the subscription", answer.error()));
  auto result = decodeSubscribeAck(*answer);
  if (!result) return fail(result.error());
  // id_ is used for unsubscribe and for matching progress; transportId_ addresses soac, and once
  // set lets local candidates go out directly.
  id_ = result->id;
  transportId_ = result->transportId;
  phase_ = Phase::negotiating;
  const auto session = liveSession();
  if (!session) return fail({kConferenceUnknown, "The conference server is not connected."});
  session->emit(kSoac, soacOfferMessage(transportId_, std::exchange(offerSdp_, {})),
                [weak = weak_from_this()](Expected<nlohmann::json, socketio::SessionError> ack) {
                  if (const auto self = weak.lock()) self->onSoacAck(std::move(ack));
                });
  // Candidates found before the transport id was known go now, after the offer, in the order
  // found.
  for (const auto& candidate : std::exchange(unsentCandidates_, {})) sendCandidate(candidate);
}

void ReceivingSubscription::onSoacAck(Expected<nlohmann::json, socketio::SessionError> answer) {
  if (phase_ != Phase::negotiating) return;
  if (!answer) return fail(signalingError("The conference did not take the offer", answer.error()));
  // Only a refusal matters here; the answer itself arrives later as a progress notification.
  if (auto accepted = decodeAck(*answer, kSoac); !accepted) fail(accepted.error());
}

bool ReceivingSubscription::concerns(const ProgressEvent& event) const {
  if (phase_ == Phase::ended) return false;
  // Empty ids never match, so a subscription still waiting for its subscribe ack takes no
  // notifications.
  if (!transportId_.empty() && event.transportId == transportId_) return true;
  return !id_.empty() && (event.transportId == id_ || event.sessionId == id_);
}

void ReceivingSubscription::onProgress(const ProgressEvent& event) {
  using Kind = ProgressEvent::Kind;
  switch (event.kind) {
    case Kind::answer: {
      // Only the first answer is applied; a repeated one, or one outside negotiation, is ignored.
      if (phase_ != Phase::negotiating || answerReceived_) return;
      answerReceived_ = true;
      connection_->setRemoteAnswer({webrtc::SdpType::answer, event.sdp},
                                   onMain<webrtc::PeerConnection::Done>(weak_from_this(),
                                                                        &ReceivingSubscription::onAnswerApplied));
      return;
    }
    case Kind::candidate:
      // Candidates that come before the answer is applied are held; onAnswerApplied adds them in
      // arrival order.
      if (answerApplied_) {
        addRemoteCandidate(event.candidate);
      } else {
        earlyCandidates_.push_back(event.candidate);
      }
      return;
    case Kind::ready:
      // The subscription's readiness: its session id, or (older servers) its id in place of
      // the transport's. The transport's own readiness says nothing about the media.
      if (event.sessionId ? *event.sessionId != id_ : event.transportId != id_) return;
      ready_ = true;
      return startIfDue();
    case Kind::error: {
      ConferenceError error{kConferenceInvalidSession, "The conference reported an error for the subscription: " +
                                                           event.message};
      // Before going live there is no warning here, because end itself logs the failure and
      // reports it through onFailure.
      if (phase_ == Phase::live) DiagnosticLog::warning("Conference: " + error.message);
      return end(true, error);
    }
    case Kind::other:
      return;
  }
}

void ReceivingSubscription::onAnswerApplied(Expected<webrtc::PeerConnection::Done, webrtc::RtcError> applied) {
  if (phase_ != Phase::negotiating) return;
  if (!applied) return fail(mediaError("The conference's answer could not be applied", applied.error()));
  answerApplied_ = true;
  for (const auto& candidate : std::exchange(earlyCandidates_, {})) addRemoteCandidate(candidate);
  startIfDue();
}

void ReceivingSubscription::addRemoteCandidate(const CandidateInfo& candidate) {
  if (!connection_) return;
  webrtc::IceCandidate ice{candidate.sdpMid.value_or(""), candidate.sdpMLineIndex.value_or(0), candidate.candidate};
  // A refused candidate is only logged; the subscription goes on with the others.
  connection_->addRemoteCandidate(std::move(ice), [](Expected<webrtc::PeerConnection::Done, webrtc::RtcError> added) {
    if (!added) DiagnosticLog::warning("Conference: a candidate of the server was not used: " + added.error().message);
  });
}

void ReceivingSubscription::onLocalCandidate(const webrtc::IceCandidate& candidate) {
  if (phase_ == Phase::ended || candidate.candidate.empty()) return;
  // Without a transport id, candidates wait in unsentCandidates_ until onSubscribeAck sends them.
  if (transportId_.empty()) {
    unsentCandidates_.push_back(candidate);
    return;
  }
  sendCandidate(candidate);
}

// Candidates the offer does not carry (found after it was made) follow it through "soac".
void ReceivingSubscription::sendCandidate(const webrtc::IceCandidate& candidate) {
  const auto session = liveSession();
  // insert fails for a candidate already in the offer or already sent, so each goes out at most
  // once; with no connected session, nothing is sent or recorded.
  if (!session || !offeredCandidates_.insert(candidate.candidate).second) return;
  session->emit(kSoac, soacCandidateMessage(transportId_, {candidate.candidate, candidate.mid, candidate.mLineIndex}));
}

void ReceivingSubscription::onConnectionState(webrtc::PeerConnectionState state) {
  // A connected peer connection counts as media flowing, as does the first frame; whichever comes
  // first sets flowing_.
  if (state == webrtc::PeerConnectionState::connected) return onMediaFlowing();
  if (state == webrtc::PeerConnectionState::failed) {
    onMediaError({webrtc::RtcError::Kind::iceFailure, "the connection failed"});
  }
}

void ReceivingSubscription::onMediaError(const webrtc::RtcError& error) {
  if (phase_ == Phase::ended) return;
  // ICE and DTLS failures leave the connection unable to carry media.
  const bool fatal = error.kind == webrtc::RtcError::Kind::iceFailure ||
                     error.kind == webrtc::RtcError::Kind::dtlsFailure;
  // Before going live, any media error fails the subscription, fatal or not.
  if (phase_ != Phase::live) return fail(mediaError("The subscription's media failed", error));
  DiagnosticLog::warning("Conference: the subscription's media: " + error.description());
  // A connection that cannot carry media any more ends the subscription; other trouble (one
  // element of the media) leaves it as it is.
  if (fatal) end(true, mediaError("The subscription's media failed", error));
}

void ReceivingSubscription::onMediaFlowing() {
  if (flowing_) return;
  flowing_ = true;
  startIfDue();
}

void ReceivingSubscription::startIfDue() {
  // All four are needed; the answer, readiness and flowing each call this, so whichever arrives
  // last makes the move.
  if (phase_ != Phase::negotiating || !answerApplied_ || !ready_ || !flowing_) return;
  phase_ = Phase::live;
  if (watch_) {
    connection_->remoteVideoTrack()->removeRenderer(watch_);
    watch_.reset();
  }
  request_.stream->setMediaStream(
      std::make_shared<MediaStream>(streamId_, std::vector<std::shared_ptr<VideoTrack>>{connection_->remoteVideoTrack()}));
  // The handle holds the subscription weakly, so a stop after it is gone does nothing.
  auto handle = std::make_shared<NetworkSubscription>(id_, weak_from_this());
  // onSuccess is taken out so it runs at most once; onFailure is released because a live
  // subscription never reports failure.
  request_.outcomes->succeed([onSuccess = std::exchange(request_.onSuccess, nullptr), handle] {
    if (onSuccess) onSuccess(handle);
  });
  request_.onFailure = nullptr;
}

void ReceivingSubscription::fail(ConferenceError error) {
  // fail covers only the start: once live, errors go through end or are logged.
  if (phase_ == Phase::ended || phase_ == Phase::live) return;
  end(true, error);
}

void ReceivingSubscription::end(bool unsubscribe, const ConferenceError& reason) {
  if (phase_ == Phase::ended) return;
  const bool started = phase_ == Phase::live;
  // The phase is set before callbacks and teardown, so a re-entrant fail or end returns at once.
  phase_ = Phase::ended;
  if (!started) {
    DiagnosticLog::warning("Conference: the subscription to stream " + streamId_ + " failed: " + reason.message);
    request_.outcomes->fail([onFailure = std::exchange(request_.onFailure, nullptr), reason] {
      if (onFailure) onFailure(reason);
    });
    request_.onSuccess = nullptr;
  }
  teardown(unsubscribe);
  if (auto ended = std::exchange(request_.onEnded, nullptr)) ended(*this);
}

void ReceivingSubscription::teardown(bool unsubscribe) {
  // Unsubscribe needs the id from the ack and a connected session; its answer is ignored, the
  // subscription being over either way.
  if (const auto session = liveSession(); unsubscribe && session && !id_.empty()) {
    session->emit(kUnsubscribe, unsubscribeMessage(id_), [](Expected<nlohmann::json, socketio::SessionError>) {});
  }
  if (connection_) {
    // The watch is still attached only if the subscription never went live.
    if (watch_) connection_->remoteVideoTrack()->removeRenderer(watch_);
    connection_->close();
  }
  watch_.reset();
}

std::shared_ptr<socketio::Session> ReceivingSubscription::liveSession() const {
  auto session = request_.session.lock();
  // A session that exists but is not connected counts as gone, so nothing is emitted on it.
  if (!session || session->state() != socketio::Session::State::connected) return nullptr;
  return session;
}

}  // namespace tzsdk::owt::network
