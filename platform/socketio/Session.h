#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/base/Expected.h"
#include "platform/base/LogThrottle.h"
#include "platform/dispatch/OneShotTimer.h"
#include "platform/net/WebSocket.h"
#include "platform/socketio/OpenPacket.h"
#include "platform/socketio/SessionError.h"
#include "platform/socketio/SessionOptions.h"
#include "platform/socketio/SocketPacket.h"

namespace tzsdk::socketio {

// A Socket.IO 4 client session: Engine.IO 4 on one WebSocket of the library (TLS verified),
// one namespace, text packets only, no long-polling and no reconnection (reconnecting makes a
// new session). Made with `make`, held by std::shared_ptr.
//
// Main queue only: every call and every callback. The WebSocket delivers there; no thread of
// its own.
//
// - `connect` completes exactly once: with the namespace's session id on the connect
//   acknowledgement, or with an error (transport, refused, timedOut after connectTimeout,
//   clientDisconnect, invalidState when called twice).
// - The server pings; each ping is answered at once and moves the one watchdog of the session
//   to pingInterval + pingTimeout after it. A ping that does not come in time ends the session
//   (pingTimeout). However many pings come, the session holds one timer on the main queue
//   (with one for connecting and one for the earliest acknowledgement awaited), and none once
//   it has ended.
// - An acknowledgement callback runs exactly once: with the acknowledgement's list of values,
//   or with an error: the session ended first (its reason), ackTimeout passed (timedOut), or
//   the emit was refused (notConnected, invalidArgument; then on a later turn of the queue).
// - A server event that asks for an acknowledgement (it carries a packet id) is answered once
//   its handler has run, as the protocol expects of a client: with the values an `onRequest`
//   handler returns, or with an empty list (an `on` handler, or none). Not once the session
//   has ended, or when the handler ended it.
// - Once connected, the end of the session is reported once to the disconnect handler, with
//   its reason (clientDisconnect after `disconnect()` included).
// - Frames that are malformed, binary or out of place, and events without a handler, are
//   written to DiagnosticLog and dropped; frames over maxFrameBytes are dropped by the
//   WebSocket, which logs them. None of them ends the session. The session writes at most 10
//   such lines in 10 s of the main queue's clock, then their count.
// - The WebSocket bounds what waits for the main queue (SessionOptions::maxPendingBytes) and
//   closes within connectTimeout after `disconnect()`, whatever the server does.
// - Let go of, it closes the WebSocket (1001); pending callbacks then get clientDisconnect on
//   the main queue, and the disconnect handler is not called.
class Session : public net::WebSocketDelegate, public std::enable_shared_from_this<Session> {
 public:
  enum class State { idle, opening, connecting, connected, closed };

  // The values the server sent after the event's name: a list, maybe empty.
  using EventHandler = std::function<void(const nlohmann::json& arguments)>;
  // The same, for an event the handler answers: it returns the acknowledgement's list of values
  // (a value that is not a list is sent as a list of that one value).
  using RequestHandler = std::function<nlohmann::json(const nlohmann::json& arguments)>;
  // The acknowledgement's list of values.
  using AckCallback = std::function<void(Expected<nlohmann::json, SessionError>)>;
  using ConnectCallback = std::function<void(Expected<std::string, SessionError>)>;
  using DisconnectHandler = std::function<void(const SessionError& reason)>;

  static std::shared_ptr<Session> make(SessionOptions options);
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Replaces the handler of server events called `name`; events without one are logged.
  void on(std::string name, EventHandler handler);
  // The same, with a handler whose result answers an event that asks for an acknowledgement.
  void onRequest(std::string name, RequestHandler handler);
  void onDisconnect(DisconnectHandler handler);

  void connect(ConnectCallback completion);
  // Sends ["name"] (no `data`) or ["name", data]. Returns the refusal, if any; the event is
  // then not sent.
  std::optional<SessionError> emit(std::string_view name, std::optional<nlohmann::json> data);
  // The same, asking for an acknowledgement; a refusal goes to `ack`.
  void emit(std::string_view name, std::optional<nlohmann::json> data, AckCallback ack);
  // Leaves the namespace ("41") once connected, then closes the WebSocket; what was emitted
  // before still goes out first. Everything pending completes with clientDisconnect.
  void disconnect();

  State state() const { return state_; }
  // The namespace's session id once connected.
  const std::string& sid() const { return sid_; }
  // The server's open packet, once received.
  const std::optional<OpenPacket>& openPacket() const { return open_; }
  std::size_t pendingAcks() const { return pending_.size(); }

  void didReceive(const net::WebSocketEvent& event, net::WebSocket& socket) override;

 private:
  explicit Session(SessionOptions options);

  std::optional<SessionError> refusalOf(std::string_view name) const;
  void send(const std::string& socketPacketText);
  void onFrame(const std::string& frame);
  void onOpen(const EnginePacket& packet);
  void onPing(const EnginePacket& packet);
  void onMessage(const std::string& data);
  void onEvent(const SocketPacket& packet);
  void armWatchdog();
  void expireAcks();
  void finish(SessionError reason, bool closeSocket);
  void drop(std::string_view why);

  struct PendingAck {
    AckCallback callback;
    dispatch::TimePoint deadline;
  };

  const SessionOptions options_;
  State state_ = State::idle;
  std::shared_ptr<net::WebSocket> socket_;
  std::optional<OpenPacket> open_;
  std::string sid_;
  ConnectCallback connectCallback_;
  DisconnectHandler disconnectHandler_;
  std::map<std::string, RequestHandler, std::less<>> handlers_;
  std::map<std::uint64_t, PendingAck> pending_;  // ids grow, and so do deadlines
  std::uint64_t nextAckId_ = 0;
  std::unique_ptr<dispatch::OneShotTimer> connectTimer_;
  std::unique_ptr<dispatch::OneShotTimer> watchdog_;  // the next ping is due before it fires
  std::unique_ptr<dispatch::OneShotTimer> ackTimer_;  // at the earliest pending deadline
  LogThrottle frameLog_;
};

}  // namespace tzsdk::socketio
