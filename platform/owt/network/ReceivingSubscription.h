#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/owt/ConferenceClient.h"
#include "platform/owt/network/OutcomeQueues.h"
#include "platform/owt/protocol/ProgressEvent.h"
#include "platform/socketio/Session.h"
#include "platform/webrtc/PeerConnection.h"

namespace tzsdk::owt::network {

class FirstFrameWatch;
class SubscriptionObserver;

// One subscription of a networked conference client, from its offer to its end: a receiving
// peer connection, the "subscribe" request naming the offer's mids, the offer sent by "soac",
// and the server's progress (answer, candidates, ready, error). It has started once the
// server reports it ready and media flows (the connection is connected or a frame was
// decoded); before it reports that, the stream's media stream holds the connection's video.
// A subscription that has not started in kStartTimeout, whose connection fails, or that the
// server reports an error for fails: the server is told (unsubscribe) and the connection
// closes.
//
// Main queue only; the connection's own thread only posts here. Its outcome (success or
// failure, once) goes through the client's outcome queues.
class ReceivingSubscription : public std::enable_shared_from_this<ReceivingSubscription> {
 public:
  static constexpr std::chrono::seconds kStartTimeout{15};
  // A local description waits this long for gathering, then goes with the candidates found so
  // far; later ones follow through "soac" (a TURN server that does not answer costs no more).
  static constexpr std::chrono::milliseconds kGatheringWait{1000};

  using OnSuccess = std::function<void(std::shared_ptr<ConferenceSubscription>)>;

  struct Request {
    std::weak_ptr<socketio::Session> session;
    std::shared_ptr<RemoteStream> stream;
    ConferenceSubscribeOptions options;
    webrtc::PeerConnectionConfiguration media;
    std::shared_ptr<OutcomeQueues> outcomes;
    OnSuccess onSuccess;
    ConferenceClient::OnFailure onFailure;
    // Once, when the subscription has ended (after starting or instead of it).
    std::function<void(const ReceivingSubscription&)> onEnded;
  };

  // Makes the connection and asks for its offer. A connection that cannot be made fails the
  // subscription on a later turn.
  static std::shared_ptr<ReceivingSubscription> start(Request request);
  ~ReceivingSubscription();
  ReceivingSubscription(const ReceivingSubscription&) = delete;
  ReceivingSubscription& operator=(const ReceivingSubscription&) = delete;

  // Whether a progress event is about this subscription or its transport.
  bool concerns(const protocol::ProgressEvent& event) const;
  void onProgress(const protocol::ProgressEvent& event);

  // Ends it: the server is told when `unsubscribe` and it knows the subscription, the
  // connection closes, and a start still on its way fails with `reason`.
  void end(bool unsubscribe, const ConferenceError& reason);

  const std::string& streamId() const { return streamId_; }
  // The server's id of the subscription, once acknowledged.
  const std::string& id() const { return id_; }
  bool hasStarted() const { return phase_ == Phase::live; }
  bool hasEnded() const { return phase_ == Phase::ended; }

  // What the connection reports, posted here from its thread.
  void onLocalCandidate(const webrtc::IceCandidate& candidate);
  void onConnectionState(webrtc::PeerConnectionState state);
  void onMediaError(const webrtc::RtcError& error);
  void onMediaFlowing();

 private:
  enum class Phase { offering, subscribing, negotiating, live, ended };

  explicit ReceivingSubscription(Request request);
  void begin();
  void onOffer(Expected<webrtc::LocalOffer, webrtc::RtcError> offer);
  void onSubscribeAck(Expected<nlohmann::json, socketio::SessionError> answer);
  void onSoacAck(Expected<nlohmann::json, socketio::SessionError> answer);
  void onAnswerApplied(Expected<webrtc::PeerConnection::Done, webrtc::RtcError> applied);
  void addRemoteCandidate(const protocol::CandidateInfo& candidate);
  void sendCandidate(const webrtc::IceCandidate& candidate);
  void startIfDue();
  void fail(ConferenceError error);
  void teardown(bool unsubscribe);
  std::shared_ptr<socketio::Session> liveSession() const;

  Request request_;
  const std::string streamId_;
  Phase phase_ = Phase::offering;
  std::shared_ptr<SubscriptionObserver> observer_;
  std::shared_ptr<FirstFrameWatch> watch_;
  std::shared_ptr<webrtc::PeerConnection> connection_;
  std::string id_;
  std::string transportId_;
  std::string offerSdp_;  // until "soac" carries it
  std::set<std::string> offeredCandidates_;              // already inside the offer
  std::vector<webrtc::IceCandidate> unsentCandidates_;    // found before the transport was known
  std::vector<protocol::CandidateInfo> earlyCandidates_;  // came before the answer was applied
  bool answerReceived_ = false;
  bool answerApplied_ = false;
  bool ready_ = false;
  bool flowing_ = false;
};

}  // namespace tzsdk::owt::network
