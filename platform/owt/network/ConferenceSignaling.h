#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/LogThrottle.h"
#include "platform/owt/ConferenceClient.h"
#include "platform/owt/network/OutcomeQueues.h"
#include "platform/owt/network/ReceivingSubscription.h"
#include "platform/owt/protocol/LoginResult.h"
#include "platform/owt/protocol/UserAgent.h"
#include "platform/socketio/Session.h"
#include "platform/webrtc/PeerConnectionConfiguration.h"

namespace tzsdk::owt::network {

// The signalling side of a networked conference client: one Socket.IO session to the server
// the token names, the conference protocol 1.2 over it (login, subscribe, soac, unsubscribe,
// logout; progress, stream, participant, text and drop notifications), and the client's
// subscriptions. Main queue only: the client posts its calls here.
//
// Every join, subscribe and leave gets its outcome once, through the outcome queues, also
// when the server drops the connection, stops sending pings or never acknowledges (the
// session's time limits end the wait).
//
// A leave behaves the same whatever step the join has reached: every leave asked for while the
// client is connecting, logging in, in its conference, leaving it, or dropped by the server
// ends with the one that takes the client out, and with its outcome (a refused logout fails
// them all, and a later leave tries again); the join then reports kClientJoinAbandoned. While
// connecting nothing is logged out: the connection ends. After the server went away nothing
// is left to leave: the leaves succeed. Only once the client is out of every conference (none
// joined, or the last leave done) does a leave fail, with kClientInvalidState.
class ConferenceSignaling : public std::enable_shared_from_this<ConferenceSignaling> {
 public:
  using JoinSuccess = std::function<void(std::shared_ptr<ConferenceInfo>)>;
  using SubscribeSuccess = std::function<void(std::shared_ptr<ConferenceSubscription>)>;
  using OnFailure = ConferenceClient::OnFailure;

  struct Settings {
    protocol::UserAgent userAgent;
    // Each subscription's connection is made from this (ICE servers, bundle, gathering).
    webrtc::PeerConnectionConfiguration media;
  };

  ConferenceSignaling(Settings settings, std::shared_ptr<OutcomeQueues> outcomes);
  ~ConferenceSignaling();
  ConferenceSignaling(const ConferenceSignaling&) = delete;
  ConferenceSignaling& operator=(const ConferenceSignaling&) = delete;

  void join(const std::string& token, JoinSuccess onSuccess, OnFailure onFailure);
  void subscribe(std::shared_ptr<RemoteStream> stream, ConferenceSubscribeOptions options,
                 SubscribeSuccess onSuccess, OnFailure onFailure);
  void leave(std::function<void()> onSuccess, OnFailure onFailure);
  // The client is gone: subscriptions end and the session closes, without a word to anyone.
  void shutdown();

  // The room as the notifications left it (tests and diagnostics). A server announces what it
  // likes: each record holds at most this many entries, and an announcement of a further one
  // is logged (as notifications not understood are) and not kept.
  static constexpr std::size_t kMaxRoomRecords = 10000;
  std::vector<std::string> streamIds() const;
  std::vector<std::string> participantIds() const;
  // Requests sent to the server and not acknowledged yet (tests and diagnostics).
  std::size_t pendingAcks() const { return session_ ? session_->pendingAcks() : 0; }

 private:
  enum class State { idle, connecting, loggingIn, joined, leaving, disconnected };
  struct Pending {
    std::function<void()> onSuccess;
    OnFailure onFailure;
  };

  bool isCurrent(const socketio::Session* session) const { return session && session == session_.get(); }
  void onConnected(const socketio::Session* session, Expected<std::string, socketio::SessionError> result);
  void onLoginAck(const socketio::Session* session, Expected<nlohmann::json, socketio::SessionError> answer);
  void joinFailed(ConferenceError error);
  void startLeave();
  void onLogoutAck(const socketio::Session* session, Expected<nlohmann::json, socketio::SessionError> answer);
  void finishLeaves(const std::optional<ConferenceError>& failure);
  void onSessionEnded(const socketio::Session* session, const socketio::SessionError& reason);
  void serverGone(const std::string& why);
  void endSubscriptions(bool unsubscribe, const ConferenceError& reason,
                        const std::function<bool(const ReceivingSubscription&)>& which = nullptr);
  void closeSession();
  void notUnderstood(const std::string& why);  // a notification that cannot be read
  template <class Record, class Value>
  void keep(Record& record, const std::string& id, Value value, const char* what);

  void onProgress(const nlohmann::json& arguments);
  void onStream(const nlohmann::json& arguments);
  void onParticipant(const nlohmann::json& arguments);
  void onText(const nlohmann::json& arguments);
  void onDrop(const socketio::Session* session);

  void succeed(std::function<void()> callback) { outcomes_->succeed(std::move(callback)); }
  void fail(OnFailure onFailure, ConferenceError error);

  const Settings settings_;
  const std::shared_ptr<OutcomeQueues> outcomes_;
  State state_ = State::idle;
  std::shared_ptr<socketio::Session> session_;
  std::string tokenText_;
  JoinSuccess joinSuccess_;
  OnFailure joinFailure_;
  bool joinAbandoned_ = false;  // a leave came while the join was on its way
  std::vector<Pending> leaves_;
  std::map<std::string, std::shared_ptr<RemoteStream>> streams_;
  std::map<std::string, protocol::ParticipantInfo> participants_;
  std::vector<std::shared_ptr<ReceivingSubscription>> subscriptions_;
  LogThrottle notificationLog_;
};

}  // namespace tzsdk::owt::network
