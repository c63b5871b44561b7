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
#include "platform/net/WebSocket.h"
#include "platform/socketio/OpenPacket.h"
#include "platform/socketio/SessionError.h"
#include "platform/socketio/SessionOptions.h"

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
// - The server pings; each ping is answered at once and re-arms a watchdog of
//   pingInterval + pingTimeout. A ping that does not come in time ends the session
//   (pingTimeout).
// - An acknowledgement callback runs exactly once: with the acknowledgement's list of values,
//   or with an error: the session ended first (its reason), ackTimeout passed (timedOut), or
//   the emit was refused (notConnected, invalidArgument; then on a later turn of the queue).
// - Once connected, the end of the session is reported once to the disconnect handler, with
//   its reason (clientDisconnect after `disconnect()` included).
// - Frames that are malformed, binary, larger than maxFrameBytes, or out of place are written
//   to DiagnosticLog and dropped; they never end the session.
// - Let go of, it closes the WebSocket (1001); pending callbacks then get clientDisconnect on
//   the main queue, and the disconnect handler is not called.
class Session : public net::WebSocketDelegate, public std::enable_shared_from_this<Session> {
 public:
  enum class State { idle, opening, connecting, connected, closed };

  // The values the server sent after the event's name: a list, maybe empty.
  using EventHandler = std::function<void(const nlohmann::json& arguments)>;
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
  void armWatchdog();
  void expireAck(std::uint64_t id);
  void finish(SessionError reason, bool closeSocket);
  static void drop(std::string_view why);

  const SessionOptions options_;
  State state_ = State::idle;
  std::shared_ptr<net::WebSocket> socket_;
  std::optional<OpenPacket> open_;
  std::string sid_;
  ConnectCallback connectCallback_;
  DisconnectHandler disconnectHandler_;
  std::map<std::string, EventHandler, std::less<>> handlers_;
  std::map<std::uint64_t, AckCallback> pending_;
  std::uint64_t nextAckId_ = 0;
  std::uint64_t heartbeat_ = 0;  // voids watchdogs armed before the latest ping
};

}  // namespace tzsdk::socketio
