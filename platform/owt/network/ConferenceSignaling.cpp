/*
 * Runs the client's side of conference signalling: a session to the server named by the join
 * token, login and logout, the room's stream and participant records, and the list of receiving
 * subscriptions. The client moves idle → connecting → loggingIn → joined → leaving → idle, and to
 * disconnected when the server goes away; join is accepted only from idle or disconnected. Session
 * callbacks hold a weak pointer to this object, and those tied to one attempt also carry its
 * session pointer, so callbacks from a replaced session are ignored. Every outcome goes out
 * through outcomes_, and waiting leaves collect in leaves_ until finishLeaves reports them all
 * together.
 */
#include "platform/owt/network/ConferenceSignaling.h"

#include <algorithm>

#include "platform/base/DiagnosticLog.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/owt/protocol/Acknowledgement.h"
#include "platform/owt/protocol/ConferenceErrorCode.h"
#include "platform/owt/protocol/ConferenceToken.h"
#include "platform/owt/protocol/LoginMessage.h"
#include "platform/owt/protocol/Notifications.h"
#include "platform/owt/protocol/ProgressEvent.h"
#include "platform/owt/protocol/SignalingNames.h"
#include "platform/webrtc/MediaEngine.h"

namespace tzsdk::owt::network {
namespace {

using namespace protocol;
using socketio::SessionError;

// The notification's data: the first value after its name.
const nlohmann::json& firstArgument(const nlohmann::json& arguments) {
  // The result is returned by reference, so it must outlive the call; a static null value lets
  // missing data reach the decoders as null.
  static const nlohmann::json kNone;
  return arguments.is_array() && !arguments.empty() ? arguments[0] : kNone;
}

void note(const std::string& text) { DiagnosticLog::info("Conference: " + text); }
void warn(const std::string& text) { DiagnosticLog::warning("Conference: " + text); }

ConferenceError notJoined() { return {kClientInvalidState, "The client is not in a conference."}; }

}  // namespace

// Notifications that are not understood are written through notificationLog_, whose lines go to
// the warning log; closeSession flushes it at the end of each session.
ConferenceSignaling::ConferenceSignaling(Settings settings, std::shared_ptr<OutcomeQueues> outcomes)
    : settings_(std::move(settings)),
      outcomes_(std::move(outcomes)),
      notificationLog_("Conference: notifications not understood",
                       [](const std::string& line) { DiagnosticLog::warning(line); }) {}

// Pending join and leave callbacks are dropped here without being called; see shutdown.
ConferenceSignaling::~ConferenceSignaling() { shutdown(); }

// Every failure goes through outcomes_, which decides where onFailure runs; an empty onFailure is
// allowed and is skipped.
void ConferenceSignaling::fail(OnFailure onFailure, ConferenceError error) {
  outcomes_->fail([onFailure = std::move(onFailure), error = std::move(error)] {
    if (onFailure) onFailure(error);
  });
}

// --- join --------------------------------------------------------------------------------------

void ConferenceSignaling::join(const std::string& token, JoinSuccess onSuccess, OnFailure onFailure) {
  // A join from disconnected is allowed: the old session is closed below before the new attempt
  // starts.
  switch (state_) {
    case State::connecting:
    case State::loggingIn:
    case State::joined:
      return fail(std::move(onFailure), {kClientInvalidState, "The client is already in a conference, or joining one."});
    case State::leaving:
      return fail(std::move(onFailure), {kClientInvalidState, "The client is leaving its conference."});
    case State::idle:
    case State::disconnected:
      break;
  }
  // A machine that cannot receive the conference's media need not join it.
  if (const auto problem = webrtc::MediaEngine::receivingProblem()) {
    ConferenceError error{kClientMediaFailure, "Conference media cannot be received here: " + problem->message};
    note("join failed: " + error.message);
    return fail(std::move(onFailure), std::move(error));
  }
  // Token and signalling address are checked before any state changes, so a bad token leaves the
  // client exactly as it was.
  const auto parsed = ConferenceToken::parse(token);
  if (!parsed) return fail(std::move(onFailure), parsed.error());
  const auto url = parsed->signalingUrl();
  if (!url) return fail(std::move(onFailure), url.error());

  // The old session and the room's records go first; joinAbandoned_ starts false so that a leave
  // from an earlier attempt cannot cancel this one.
  closeSession();
  streams_.clear();
  participants_.clear();
  state_ = State::connecting;
  tokenText_ = parsed->text;
  joinSuccess_ = std::move(onSuccess);
  joinFailure_ = std::move(onFailure);
  joinAbandoned_ = false;
  note("connecting to " + parsed->host);

  socketio::SessionOptions options;
  options.url = *url;
  session_ = socketio::Session::make(std::move(options));
  // The drop, disconnect and connect handlers carry the raw session pointer alongside the weak
  // pointer, so they can tell whether their session is still the client's.
  const std::weak_ptr<ConferenceSignaling> weak = weak_from_this();
  const auto* session = session_.get();
  // `on` captures by reference but is used only inside join; each handler it installs copies
  // `weak` and the member pointer it needs.
  const auto on = [&](std::string_view name, void (ConferenceSignaling::*handler)(const nlohmann::json&)) {
    session_->on(std::string(name), [weak, handler](const nlohmann::json& arguments) {
      if (const auto self = weak.lock()) ((*self).*handler)(arguments);
    });
  };
  on(kProgress, &ConferenceSignaling::onProgress);
  on(kStream, &ConferenceSignaling::onStream);
  on(kParticipant, &ConferenceSignaling::onParticipant);
  on(kText, &ConferenceSignaling::onText);
  session_->on(std::string(kDrop), [weak, session](const nlohmann::json&) {
    if (const auto self = weak.lock()) self->onDrop(session);
  });
  session_->onDisconnect([weak, session](const SessionError& reason) {
    if (const auto self = weak.lock()) self->onSessionEnded(session, reason);
  });
  // The first connection's certificate is made while the signalling connects.
  webrtc::PeerConnection::prepare();
  session_->connect([weak, session](Expected<std::string, SessionError> result) {
    if (const auto self = weak.lock()) self->onConnected(session, std::move(result));
  });
}

// A callback for an older session, or one arriving after the state has already moved on, does
// nothing.
void ConferenceSignaling::onConnected(const socketio::Session* session, Expected<std::string, SessionError> result) {
  if (!isCurrent(session) || state_ != State::connecting) return;
  // A leave during connecting set joinAbandoned_; whatever the connection's result, the join then
  // fails as abandoned, and joinFailed reports those leaves as successes.
  if (joinAbandoned_) return joinFailed({kClientJoinAbandoned, "The client left before the join completed."});
  if (!result) {
    const auto& error = result.error();
    // A refusal differs from any other connection failure only in its message; both use
    // kConferenceUnknown.
    return joinFailed({kConferenceUnknown, error.kind == SessionError::Kind::refused
                                               ? "The conference server refused the connection: " + error.message
                                               : "The conference server could not be reached: " + error.message});
  }
  // From here a leave can no longer cut the connection: it only marks the join abandoned, and the
  // login's answer decides what happens.
  state_ = State::loggingIn;
  const auto userAgent = settings_.userAgent;
  session_->emit(kLogin, loginMessage(tokenText_, userAgent),
                 [weak = weak_from_this(), session](Expected<nlohmann::json, SessionError> answer) {
                   if (const auto self = weak.lock()) self->onLoginAck(session, std::move(answer));
                 });
}

void ConferenceSignaling::onLoginAck(const socketio::Session* session, Expected<nlohmann::json, SessionError> answer) {
  if (!isCurrent(session) || state_ != State::loggingIn) return;
  // A missing answer, or one that decodeLoginAck rejects, ends the join through joinFailed.
  if (!answer) {
    return joinFailed({kConferenceUnknown, "The conference server did not answer the login: " + answer.error().message});
  }
  auto result = decodeLoginAck(*answer);
  if (!result) return joinFailed(result.error());
  // The room's records are filled even for an abandoned join; the logout that follows clears them
  // once it succeeds.
  state_ = State::joined;
  for (const auto& skipped : result->skipped) notUnderstood(skipped);
  auto info = std::make_shared<ConferenceInfo>(toConferenceInfo(*result));
  for (const auto& stream : info->remoteStreams) keep(streams_, stream->streamId(), stream, "streams");
  for (const auto& participant : result->participants) keep(participants_, participant.id, participant, "participants");
  note("joined room " + result->roomId + " as " + result->participantId + " with " +
       std::to_string(info->remoteStreams.size()) + " stream(s)");
  // The join's callbacks are taken out first, so each is called at most once, whichever branch
  // follows.
  auto onSuccess = std::exchange(joinSuccess_, nullptr);
  auto onFailure = std::exchange(joinFailure_, nullptr);
  if (joinAbandoned_) {
    // A leave came meanwhile: it logs out now, and this join has come to nothing.
    fail(std::move(onFailure), {kClientJoinAbandoned, "The client left before the join completed."});
    // The waiting leaves are reported in onLogoutAck, once this logout has its answer.
    return startLeave();
  }
  succeed([onSuccess = std::move(onSuccess), info = std::move(info)] {
    if (onSuccess) onSuccess(info);
  });
}

// Returns the client to idle and drops the session; an abandoned join always reports
// kClientJoinAbandoned, whatever actually failed.
void ConferenceSignaling::joinFailed(ConferenceError error) {
  state_ = State::idle;
  closeSession();
  joinSuccess_ = nullptr;
  if (joinAbandoned_) error = {kClientJoinAbandoned, "The client left before the join completed."};
  note("join failed: " + error.message);
  fail(std::exchange(joinFailure_, nullptr), std::move(error));
  // A leave that waited for this join has nothing left to do.
  finishLeaves(std::nullopt);
}

// --- subscribe -----------------------------------------------------------------------------------

void ConferenceSignaling::subscribe(std::shared_ptr<RemoteStream> stream, ConferenceSubscribeOptions options,
                                    SubscribeSuccess onSuccess, OnFailure onFailure) {
  // Each refusal is reported through outcomes_ like any other failure, never by a return value.
  if (state_ == State::leaving) {
    return fail(std::move(onFailure), {kClientInvalidState, "The client is leaving its conference."});
  }
  if (state_ != State::joined) return fail(std::move(onFailure), notJoined());
  if (!stream) return fail(std::move(onFailure), {kConferenceInvalidParam, "There is no stream to subscribe to."});
  // The end callback removes the subscription from subscriptions_ by address; because it holds
  // only a weak pointer, a subscription that ends after this object is gone does nothing.
  ReceivingSubscription::Request request{session_,
                                         std::move(stream),
                                         std::move(options),
                                         settings_.media,
                                         outcomes_,
                                         std::move(onSuccess),
                                         std::move(onFailure),
                                         [weak = weak_from_this()](const ReceivingSubscription& ended) {
                                           const auto self = weak.lock();
                                           if (!self) return;
                                           std::erase_if(self->subscriptions_,
                                                         [&](const auto& s) { return s.get() == &ended; });
                                         }};
  subscriptions_.push_back(ReceivingSubscription::start(std::move(request)));
}

// A progress notification goes only to the first subscription that concerns() accepts; a
// notification no subscription accepts is dropped without a log line.
void ConferenceSignaling::onProgress(const nlohmann::json& arguments) {
  const auto event = decodeProgress(firstArgument(arguments));
  if (!event) return notUnderstood(event.error().message);
  const auto current = subscriptions_;  // a subscription may end, and leave the list, meanwhile
  for (const auto& subscription : current) {
    if (subscription->concerns(*event)) return subscription->onProgress(*event);
  }
}

// --- leave ---------------------------------------------------------------------------------------

void ConferenceSignaling::leave(std::function<void()> onSuccess, OnFailure onFailure) {
  // Every leave asked for before the client is out of its conference ends with the one that
  // takes it out, whatever step the join had reached: leaves that would be done at once (while
  // connecting, after the server went away) are done on a later turn of the main queue, as
  // the others wait for the server.
  switch (state_) {
    case State::idle:
      return fail(std::move(onFailure), notJoined());
    // There is no server to log out of, so the posted task finishes the leaves, but only if the
    // client is still leaving and no new session has been set meanwhile.
    case State::disconnected:
      leaves_.push_back({std::move(onSuccess), std::move(onFailure)});
      state_ = State::leaving;
      closeSession();
      return dispatch::MainQueue::shared().post([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self || self->state_ != State::leaving || self->session_) return;
        self->state_ = State::idle;
        self->finishLeaves(std::nullopt);
      });
    // Only the first leave while connecting posts the disconnect; later ones just wait in leaves_,
    // which the join's failure as abandoned then finishes.
    case State::connecting:
      leaves_.push_back({std::move(onSuccess), std::move(onFailure)});
      if (joinAbandoned_) return;
      joinAbandoned_ = true;
      // Nothing to log out of yet: the connection ends, and with it the join.
      return dispatch::MainQueue::shared().post([weak = weak_from_this(), joining = std::weak_ptr(session_)] {
        const auto self = weak.lock();
        const auto session = joining.lock();
        // The session must still be the current one and still connecting, so a join that has been
        // replaced or has moved on is not cut off.
        if (self && session && self->session_ == session && self->state_ == State::connecting) session->disconnect();
      });
    case State::loggingIn:
      leaves_.push_back({std::move(onSuccess), std::move(onFailure)});
      joinAbandoned_ = true;  // the login's answer decides what there is to leave
      return;
    case State::joined:
      leaves_.push_back({std::move(onSuccess), std::move(onFailure)});
      return startLeave();
    // A leave while already leaving shares the logout under way and gets its result.
    case State::leaving:
      leaves_.push_back({std::move(onSuccess), std::move(onFailure)});
      return;
  }
}

// Every subscription ends, with unsubscribe set, before the logout is sent; the answer comes back
// with the session it was sent on.
void ConferenceSignaling::startLeave() {
  state_ = State::leaving;
  endSubscriptions(true, {kClientInvalidState, "The client left the conference."});
  // session_ is set in every joined state, which is the only state this is reached from.
  const auto* session = session_.get();
  session_->emit(kLogout, std::nullopt,
                 [weak = weak_from_this(), session](Expected<nlohmann::json, SessionError> answer) {
                   if (const auto self = weak.lock()) self->onLogoutAck(session, std::move(answer));
                 });
}

void ConferenceSignaling::onLogoutAck(const socketio::Session* session, Expected<nlohmann::json, SessionError> answer) {
  if (!isCurrent(session) || state_ != State::leaving) return;
  std::optional<ConferenceError> failure;
  // A missing answer and an answer that decodeAck rejects both count as failure, and every waiting
  // leave then fails with that same error.
  if (!answer) {
    failure = ConferenceError{kConferenceUnknown, "The conference server did not answer the logout: " + answer.error().message};
  } else if (auto accepted = decodeAck(*answer, kLogout); !accepted) {
    failure = accepted.error();
  }
  if (failure) {
    note("leave failed: " + failure->message);
    // Still in the conference as far as the server is concerned: a later leave tries again.
    // A session that ended meanwhile is reported to the disconnect handler right after this.
    if (session_->state() == socketio::Session::State::connected) state_ = State::joined;
    return finishLeaves(failure);
  }
  // On success the session and the room's records go, and every waiting leave succeeds.
  state_ = State::idle;
  closeSession();
  streams_.clear();
  participants_.clear();
  note("left the conference");
  finishLeaves(std::nullopt);
}

void ConferenceSignaling::finishLeaves(const std::optional<ConferenceError>& failure) {
  // leaves_ is emptied before any report, so each waiting leave is reported exactly once, all with
  // the same result.
  for (auto& pending : std::exchange(leaves_, {})) {
    if (failure) {
      fail(std::move(pending.onFailure), *failure);
    } else {
      succeed(std::move(pending.onSuccess));
    }
  }
}

// --- the server's side -----------------------------------------------------------------------

void ConferenceSignaling::onSessionEnded(const socketio::Session* session, const SessionError& reason) {
  if (!isCurrent(session)) return;
  if (state_ != State::joined && state_ != State::leaving) return;  // ended by this side, or handled
  serverGone("the signalling connection ended (" + std::string(socketio::toString(reason.kind)) +
             "): " + reason.message);
}

// Unlike a session that ended on its own, a drop leaves the session open, so this side closes it
// after serverGone has ended the subscriptions and leaves.
void ConferenceSignaling::onDrop(const socketio::Session* session) {
  if (!isCurrent(session) || (state_ != State::joined && state_ != State::leaving)) return;
  serverGone("the conference dropped this participant");
  closeSession();
}

// Marks the client disconnected, so only a leave or a new join is accepted next; subscriptions end
// without unsubscribing, since the server no longer holds them.
void ConferenceSignaling::serverGone(const std::string& why) {
  warn(why);
  state_ = State::disconnected;
  endSubscriptions(false, {kConferenceUnknown, "The conference server went away: " + why + "."});
  // A logout on its way has had its answer (the session answers every acknowledgement as it
  // ends); one that has not would wait forever.
  finishLeaves(ConferenceError{kConferenceUnknown, "The conference server went away: " + why + "."});
}

// Add and update replace the stored record only when the notification carries a description;
// without one, only the log line changes.
void ConferenceSignaling::onStream(const nlohmann::json& arguments) {
  auto notification = decodeStreamNotification(firstArgument(arguments));
  if (!notification) return notUnderstood(notification.error().message);
  switch (notification->status) {
    case StreamNotification::Status::add:
      if (notification->stream) keep(streams_, notification->id, makeRemoteStream(*notification->stream), "streams");
      return note("stream " + notification->id + " added");
    case StreamNotification::Status::update:
      if (notification->stream) keep(streams_, notification->id, makeRemoteStream(*notification->stream), "streams");
      return note("stream " + notification->id + " updated (" + notification->field + ")");
    case StreamNotification::Status::remove: {
      streams_.erase(notification->id);
      note("stream " + notification->id + " removed");
      // Its subscriptions end: the server has already let go of them.
      const auto& id = notification->id;
      // `id` refers into the notification, which lives until this function returns, so the filter
      // may capture it by reference.
      return endSubscriptions(false, {kConferenceInvalidSession, "The stream " + id + " was removed from the conference."},
                              [&](const ReceivingSubscription& s) { return s.streamId() == id; });
    }
  }
}

void ConferenceSignaling::onParticipant(const nlohmann::json& arguments) {
  const auto notification = decodeParticipantNotification(firstArgument(arguments));
  if (!notification) return notUnderstood(notification.error().message);
  // Any action other than join removes the participant; erasing an id that is not kept does
  // nothing.
  if (notification->action == ParticipantNotification::Action::join) {
    keep(participants_, notification->participant.id, notification->participant, "participants");
  } else {
    participants_.erase(notification->participant.id);
  }
}

void ConferenceSignaling::onText(const nlohmann::json& arguments) {
  const auto notification = decodeTextNotification(firstArgument(arguments));
  if (!notification) return notUnderstood(notification.error().message);
  // Text messages are only noted by sender; their content is neither kept nor passed on.
  note("a text message from " + notification->from);
}

// --- ending ----------------------------------------------------------------------------------

void ConferenceSignaling::endSubscriptions(bool unsubscribe, const ConferenceError& reason,
                                           const std::function<bool(const ReceivingSubscription&)>& which) {
  const auto current = subscriptions_;  // each leaves the list as it ends
  for (const auto& subscription : current) {
    // An empty `which` ends every subscription.
    if (!which || which(*subscription)) subscription->end(unsubscribe, reason);
  }
}

void ConferenceSignaling::notUnderstood(const std::string& why) {
  notificationLog_.write([&] { return "Conference: " + why; });
}

// Replaces an existing record, or adds a new one while the map holds fewer than kMaxRoomRecords;
// past that, a new id is logged and dropped. With the cap reached, an update to an id already kept
// still goes through, but a new id does not.
template <class Record, class Value>
void ConferenceSignaling::keep(Record& record, const std::string& id, Value value, const char* what) {
  if (const auto found = record.find(id); found != record.end()) {
    found->second = std::move(value);
  } else if (record.size() < kMaxRoomRecords) {
    record.emplace(id, std::move(value));
  } else {
    notUnderstood(id + " is not kept: the room already has " + std::to_string(kMaxRoomRecords) + " " + what);
  }
}

void ConferenceSignaling::closeSession() {
  notificationLog_.flush();
  // session_ is cleared before the disconnect, so the old session is no longer the client's by the
  // time it ends.
  if (const auto session = std::exchange(session_, nullptr)) session->disconnect();
}

// Drops pending join and leave callbacks without calling them, ends subscriptions without
// unsubscribing, and then clears the list in case an end callback left one behind.
void ConferenceSignaling::shutdown() {
  state_ = State::idle;
  joinSuccess_ = nullptr;
  joinFailure_ = nullptr;
  leaves_.clear();
  endSubscriptions(false, {kClientInvalidState, "The client is gone."});
  subscriptions_.clear();
  closeSession();
}

std::vector<std::string> ConferenceSignaling::streamIds() const {
  std::vector<std::string> ids;
  for (const auto& [id, stream] : streams_) ids.push_back(id);
  return ids;
}

std::vector<std::string> ConferenceSignaling::participantIds() const {
  std::vector<std::string> ids;
  for (const auto& [id, participant] : participants_) ids.push_back(id);
  return ids;
}

}  // namespace tzsdk::owt::network
