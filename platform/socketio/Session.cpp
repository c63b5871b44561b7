/*
 * Runs one Socket.IO client session over a WebSocket as a state machine on the main queue: idle,
 * opening, connecting, connected, closed. The server's open packet moves the session to connecting
 * and sends the namespace connect packet; the connect acknowledgement makes it connected. Incoming
 * frames pass from didReceive to onFrame, then to onOpen, onPing or onMessage, then to onEvent;
 * anything unusable goes to drop. Three one-shot timers bound connecting, the gap between pings,
 * and the earliest awaited acknowledgement. Every end after connect has started goes through
 * finish, which stops the timers and answers each pending callback once.
 */
#include "platform/socketio/Session.h"

#include <utility>

#include "platform/base/DiagnosticLog.h"
#include "platform/dispatch/MainQueue.h"

namespace tzsdk::socketio {
namespace {

constexpr std::uint16_t kNormalClosure = 1000;

dispatch::MainQueue& queue() { return dispatch::MainQueue::shared(); }

std::string messageFrame(const SocketPacket& packet) {
  return encode(EnginePacket{EnginePacket::Type::message, encode(packet)});
}

// The connect error's data may be a string, or an object with a string message; anything else, or
// no data, gives the fixed sentence.
std::string connectErrorMessage(const std::optional<nlohmann::json>& data) {
  if (data && data->is_string()) return data->get<std::string>();
  if (data && data->is_object()) {
    const auto message = data->find("message");
    if (message != data->end() && message->is_string()) return message->get<std::string>();
  }
  return "The server refused the connection.";
}

}  // namespace

// The timers are made once the shared_ptr exists, so their closures can hold a weak_ptr; a timer
// that fires after the session is gone does nothing.
std::shared_ptr<Session> Session::make(SessionOptions options) {
  std::shared_ptr<Session> session(new Session(std::move(options)));
  const std::weak_ptr<Session> weak = session;
  session->connectTimer_ = std::make_unique<dispatch::OneShotTimer>([weak] {
    const auto self = weak.lock();
    // The connect timer only ends a session still waiting for the open packet or the connect
    // acknowledgement; a firing in any later state is ignored.
    if (!self || (self->state_ != State::opening && self->state_ != State::connecting)) return;
    self->finish({SessionError::Kind::timedOut, "The server did not accept the connection in time."}, true);
  });
  session->watchdog_ = std::make_unique<dispatch::OneShotTimer>([weak] {
    const auto self = weak.lock();
    if (!self || self->state_ == State::closed) return;
    self->finish({SessionError::Kind::pingTimeout, "The server sent no ping in time."}, true);
  });
  session->ackTimer_ = std::make_unique<dispatch::OneShotTimer>([weak] {
    if (const auto self = weak.lock()) self->expireAcks();
  });
  return session;
}

Session::Session(SessionOptions options)
    : options_(std::move(options)),
      frameLog_("Socket.IO: frames dropped", [](const std::string& line) { DiagnosticLog::warning(line); }) {}

Session::~Session() {
  // A session that was never started, or that has already finished, has nothing left to answer.
  if (state_ == State::idle || state_ == State::closed) return;
  // The WebSocket closes itself (1001) as it goes; what waited for this session still gets
  // its one answer.
  frameLog_.flush();
  // The callbacks are moved out and run on a later turn of the queue, because this object is being
  // destroyed; the disconnect handler is not called.
  auto connect = std::move(connectCallback_);
  auto acks = std::move(pending_);
  if (!connect && acks.empty()) return;
  queue().post([connect = std::move(connect), acks = std::move(acks)] {
    const SessionError reason{SessionError::Kind::clientDisconnect, "The session was let go of."};
    if (connect) connect(unexpected(reason));
    for (const auto& [id, ack] : acks) ack.callback(unexpected(reason));
  });
}

void Session::on(std::string name, EventHandler handler) {
  // An `on` handler is stored as a request handler that always answers with an empty list, so
  // onEvent treats both kinds alike; a null handler still answers.
  handlers_[std::move(name)] = [handler = std::move(handler)](const nlohmann::json& arguments) {
    if (handler) handler(arguments);
    return nlohmann::json::array();
  };
}

void Session::onRequest(std::string name, RequestHandler handler) { handlers_[std::move(name)] = std::move(handler); }

void Session::onDisconnect(DisconnectHandler handler) { disconnectHandler_ = std::move(handler); }

void Session::connect(ConnectCallback completion) {
  std::optional<SessionError> refusal;
  if (state_ != State::idle) {
    refusal = SessionError{SessionError::Kind::invalidState, "The session was already started."};
  } else if (options_.nsp.empty() || options_.nsp.front() != '/' || options_.nsp.find(',') != std::string::npos) {
    refusal = SessionError{SessionError::Kind::invalidArgument, "The namespace must start with \"/\" and hold no \",\"."};
  }
  if (refusal) {
    if (completion) queue().post([completion = std::move(completion), error = *refusal] { completion(unexpected(error)); });
    return;
  }
  state_ = State::opening;
  connectCallback_ = std::move(completion);
  net::WebSocketRequest request{options_.url, options_.connectTimeout, options_.headers};
  request.maxFrameBytes = options_.maxFrameBytes;
  request.maxPendingBytes = options_.maxPendingBytes;
  socket_ = net::WebSocket::make(std::move(request));
  socket_->setDelegate(weak_from_this());
  socket_->connect();
  // The connect timer starts here and covers both the open packet and the connect acknowledgement.
  connectTimer_->arm(options_.connectTimeout);
}

std::optional<SessionError> Session::refusalOf(std::string_view name) const {
  if (state_ != State::connected) return SessionError{SessionError::Kind::notConnected, "The session is not connected."};
  if (name.empty() || isReservedEventName(name)) {
    return SessionError{SessionError::Kind::invalidArgument, "\"" + std::string(name) + "\" cannot name an event."};
  }
  return std::nullopt;
}

std::optional<SessionError> Session::emit(std::string_view name, std::optional<nlohmann::json> data) {
  if (auto refusal = refusalOf(name)) return refusal;
  const auto frame = messageFrame(SocketPacket::event(name, std::move(data), std::nullopt, options_.nsp));
  // open_ is set whenever the state is connected, because connecting only follows the open packet.
  // The whole frame, Engine.IO type digit included, is compared with the server's maxPayload.
  if (frame.size() > open_->maxPayload) {
    return SessionError{SessionError::Kind::invalidArgument, "The event is larger than the server accepts."};
  }
  socket_->write(frame);
  return std::nullopt;
}

void Session::emit(std::string_view name, std::optional<nlohmann::json> data, AckCallback ack) {
  auto refusal = refusalOf(name);
  std::string frame;
  if (!refusal) {
    // The id is only read here; nextAckId_ advances once the emit is sure to be sent, so a refused
    // emit uses up no id.
    frame = messageFrame(SocketPacket::event(name, std::move(data), nextAckId_, options_.nsp));
    if (frame.size() > open_->maxPayload) {
      refusal = SessionError{SessionError::Kind::invalidArgument, "The event is larger than the server accepts."};
    }
  }
  if (refusal) {
    if (ack) queue().post([ack = std::move(ack), error = *refusal] { ack(unexpected(error)); });
    return;
  }
  const auto id = nextAckId_++;
  // Only the first pending ack arms the timer: later ids have later deadlines, so the earliest
  // deadline stays at the front of the map.
  if (pending_.empty()) ackTimer_->arm(options_.ackTimeout);
  pending_[id] = {ack ? std::move(ack) : [](Expected<nlohmann::json, SessionError>) {},
                  queue().now() + options_.ackTimeout};
  socket_->write(std::move(frame));
}

void Session::expireAcks() {
  const auto keepAlive = shared_from_this();  // a callback may let go of this session
  const auto now = queue().now();
  // Pending acks are ordered by id, and so by deadline, so expiry stops at the first one still in
  // time. For example, with deadlines at 5 s and 8 s and now at 6 s, only the first expires and
  // the timer is re-armed for 2 s.
  while (!pending_.empty() && pending_.begin()->second.deadline <= now) {
    auto ack = std::move(pending_.begin()->second.callback);
    pending_.erase(pending_.begin());
    ack(unexpected(SessionError{SessionError::Kind::timedOut, "The server did not acknowledge in time."}));
  }
  // The timer is re-armed only while the session lives, since finish cancels it and a callback may
  // have ended the session.
  if (!pending_.empty() && state_ != State::closed) ackTimer_->arm(pending_.begin()->second.deadline - queue().now());
}

void Session::disconnect() {
  // Disconnecting before connect just closes the session: there is no socket, callback or handler
  // to answer.
  if (state_ == State::idle) {
    state_ = State::closed;
    return;
  }
  if (state_ == State::closed) return;
  // The namespace disconnect packet is written before finish closes the socket, so it goes out
  // ahead of the close.
  if (state_ == State::connected) send(encode(SocketPacket{SocketPacket::Type::disconnect, options_.nsp, {}, {}}));
  finish({SessionError::Kind::clientDisconnect, "The session was closed by its owner."}, true);
}

void Session::send(const std::string& socketPacketText) {
  socket_->write(encode(EnginePacket{EnginePacket::Type::message, socketPacketText}));
}

void Session::didReceive(const net::WebSocketEvent& event, net::WebSocket& socket) {
  if (&socket != socket_.get() || state_ == State::closed) return;
  const auto keepAlive = shared_from_this();  // a handler may let go of this session
  using Kind = net::WebSocketEvent::Kind;
  switch (event.kind) {
    case Kind::text:
      onFrame(event.text);
      break;
    case Kind::binary:
      drop("A binary frame of " + std::to_string(event.data.size()) + " bytes; binary packets are not supported.");
      break;
    case Kind::error:
      // Transport errors and server closes come from the socket itself, so finish does not close
      // it again.
      finish({SessionError::Kind::transport, event.error.value_or("The connection failed.")}, false);
      break;
    case Kind::disconnected:
      finish({SessionError::Kind::serverDisconnect,
              "The server closed the connection (code " + std::to_string(event.code) + ")."},
             false);
      break;
    case Kind::cancelled:
      finish({SessionError::Kind::clientDisconnect, "The connection was cancelled."}, false);
      break;
    default:
      break;  // connected: the open packet follows; WebSocket pings are the engine's own
  }
}

void Session::onFrame(const std::string& frame) {
  const auto packet = decodeEnginePacket(frame);
  if (!packet) {
    drop(packet.error().message);
    return;
  }
  switch (packet->type) {
    case EnginePacket::Type::open:
      onOpen(*packet);
      break;
    case EnginePacket::Type::close:
      finish({SessionError::Kind::serverDisconnect, "The server closed the Engine.IO connection."}, true);
      break;
    case EnginePacket::Type::ping:
      onPing(*packet);
      break;
    case EnginePacket::Type::message:
      onMessage(packet->data);
      break;
    case EnginePacket::Type::pong:
    case EnginePacket::Type::upgrade:
    case EnginePacket::Type::noop:
      break;  // nothing this side asked for
  }
}

void Session::onOpen(const EnginePacket& packet) {
  // Only the first open packet counts; a later one is dropped without ending the session.
  if (state_ != State::opening) {
    drop("An open packet came after the opening.");
    return;
  }
  auto open = decodeOpenPacket(packet);
  if (!open) {
    drop(open.error().message);
    return;
  }
  // Once open_ is set, pings and messages are accepted. The watchdog now expects the first ping
  // within pingInterval + pingTimeout, which is 25 s + 20 s = 45 s with the defaults.
  open_ = std::move(*open);
  state_ = State::connecting;
  armWatchdog();
  send(encode(SocketPacket{SocketPacket::Type::connect, options_.nsp, {}, options_.auth}));
}

void Session::onPing(const EnginePacket& packet) {
  if (!open_) {
    drop("A ping came before the open packet.");
    return;
  }
  socket_->write(encode(EnginePacket{EnginePacket::Type::pong, packet.data}));
  armWatchdog();
}

// Moves the one watchdog: from now, the next ping has pingInterval + pingTimeout.
void Session::armWatchdog() { watchdog_->arm(open_->pingInterval + open_->pingTimeout); }

void Session::onMessage(const std::string& data) {
  if (!open_) {
    drop("A message came before the open packet.");
    return;
  }
  auto decoded = decodeSocketPacket(data);
  if (!decoded) {
    drop(decoded.error().message);
    return;
  }
  auto& packet = *decoded;
  if (packet.nsp != options_.nsp) {
    drop("The packet is for another namespace.");
    return;
  }
  switch (packet.type) {
    case SocketPacket::Type::connect: {
      if (state_ != State::connecting) {
        drop("A connect acknowledgement came out of place.");
        return;
      }
      // The acknowledgement's data must be an object with a string sid. Anything else is dropped,
      // and the session keeps waiting until the connect timer ends it.
      const auto sid = packet.data && packet.data->is_object() ? packet.data->value("sid", nlohmann::json()) : nlohmann::json();
      if (!sid.is_string()) {
        drop("The connect acknowledgement has no session id.");
        return;
      }
      state_ = State::connected;
      connectTimer_->cancel();
      sid_ = sid.get<std::string>();
      // std::exchange clears the callback before it runs, so connect completes once even if the
      // callback re-enters the session.
      if (auto completion = std::exchange(connectCallback_, nullptr)) completion(sid_);
      break;
    }
    case SocketPacket::Type::connectError:
      if (state_ != State::connecting) {
        drop("A connect error came after the connection was accepted.");
        return;
      }
      finish({SessionError::Kind::refused, connectErrorMessage(packet.data)}, true);
      break;
    case SocketPacket::Type::disconnect:
      finish({SessionError::Kind::serverDisconnect, "The server ended the Socket.IO session."}, true);
      break;
    case SocketPacket::Type::event:
      if (state_ != State::connected) {
        drop("An event came before the connection was accepted.");
        return;
      }
      onEvent(packet);
      break;
    case SocketPacket::Type::ack: {
      // Acks are matched by id; an unknown id, such as one already expired by ackTimeout, is only
      // logged.
      const auto found = pending_.find(*packet.id);
      if (found == pending_.end()) {
        drop("No emit waits for acknowledgement " + std::to_string(*packet.id) + ".");
        return;
      }
      auto ack = std::move(found->second.callback);
      pending_.erase(found);
      // When other acks remain, the timer stays armed for the old earliest deadline; expireAcks
      // then finds nothing due yet and re-arms for the new front.
      if (pending_.empty()) ackTimer_->cancel();
      ack(std::move(*packet.data));
      break;
    }
  }
}

void Session::onEvent(const SocketPacket& packet) {
  const auto name = packet.eventName();
  nlohmann::json answer = nlohmann::json::array();
  const auto handler = handlers_.find(name);
  if (handler == handlers_.end()) {
    if (frameLog_.admit()) DiagnosticLog::info("Socket.IO: no handler for the event \"" + name + "\"; dropped.");
  } else {
    const auto run = handler->second;  // the handler may replace itself
    answer = run(packet.eventArguments());
    // A handler result that is not a list is wrapped, so returning 5 answers [5].
    if (!answer.is_array()) answer = nlohmann::json::array({std::move(answer)});
  }
  // The server waits for the answer of an event that carries an id.
  if (packet.id && state_ == State::connected)
    send(encode(SocketPacket::ack(*packet.id, std::move(answer), options_.nsp)));
}

void Session::finish(SessionError reason, bool closeSocket) {
  if (state_ == State::closed) return;
  const auto keepAlive = shared_from_this();  // a callback may let go of this session
  // This is read before the state changes, because only a session that was connected reports to
  // the disconnect handler.
  const bool wasConnected = state_ == State::connected;
  // The state is closed before any callback runs, so a callback that calls back into the session
  // finds it ended: emits are refused and expireAcks does not re-arm.
  state_ = State::closed;
  connectTimer_->cancel();
  watchdog_->cancel();
  ackTimer_->cancel();
  frameLog_.flush();
  if (closeSocket && socket_) socket_->disconnect(kNormalClosure);
  DiagnosticLog::info("Socket.IO: session ended (" + std::string(toString(reason.kind)) + "): " + reason.message);
  // The callbacks are taken out first, so nothing they do can add to or rerun the ones being
  // answered. Connect is answered before the acks, and the disconnect handler comes last.
  auto connect = std::exchange(connectCallback_, nullptr);
  auto acks = std::exchange(pending_, {});
  if (connect) connect(unexpected(reason));
  for (auto& [id, ack] : acks) ack.callback(unexpected(reason));
  if (wasConnected && disconnectHandler_) {
    const auto handler = disconnectHandler_;
    handler(reason);
  }
}

void Session::drop(std::string_view why) {
  frameLog_.write([&] { return "Socket.IO: frame dropped: " + std::string(why); });
}

}  // namespace tzsdk::socketio
