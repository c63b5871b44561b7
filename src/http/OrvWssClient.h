#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/LogThrottle.h"
#include "platform/dispatch/RepeatingTimer.h"
#include "platform/net/WebSocket.h"
#include "src/http/OrvWssClientDelegate.h"
#include "src/http/model/OrvMessageType.h"
#include "src/http/model/OrvSendMessageModel.h"

namespace tzsdk {

// The chat channel: one WebSocket connection to the service for a session, with the signature
// in the protocol header, messages as pretty JSON text, a heartbeat every 5 seconds while
// connected, and every received text frame decoded and handed to the delegate. Used on the
// main queue only; made with std::make_shared (its heartbeat timer holds it while scheduled).
//
// `close()` and a close by the server mark it not connected, so a later send reports failure
// instead of handing text to a dead or half-open socket.
//
// Bounds, whatever the server sends: the connection holds at most 4 MiB for the main queue
// (reading pauses above it), drops frames over 4 MiB (net::WebSocket logs them), and closes
// within 5 s of `close()` even when the server takes nothing more. Frames that cannot be
// decoded ("JSON 解析失败：" in the log) and binary frames ("Received data: " on standard
// output) are reported one by one at most 10 times in 10 s of the main queue's clock; then
// their count goes to the log once per 10 s.
class OrvWssClient : public net::WebSocketDelegate, public std::enable_shared_from_this<OrvWssClient> {
 public:
  static constexpr std::chrono::seconds kHeartbeatInterval{5};
  static constexpr std::chrono::seconds kConnectTimeout{5};
  static constexpr std::uint16_t kNormalClosure = 1000;

  OrvWssClient();
  ~OrvWssClient() override;  // writes "wss deinit" on standard output
  OrvWssClient(const OrvWssClient&) = delete;
  OrvWssClient& operator=(const OrvWssClient&) = delete;

  std::shared_ptr<net::WebSocket> socket;
  std::weak_ptr<OrvWssClientDelegate> delegate;
  bool isConnected = false;

  // Opens the channel for a session; only `sessionId` is used. A socket already held for the
  // same session (after an error, a cancellation, or a close() while not connected) is reopened
  // with its request; one held for another session is dropped and a new one made, so a
  // session's channel always carries that session's id.
  void connectChat(const std::string& token, const std::string& sessionId, const std::string& projectId);
  // Drops a held socket that is not connected: an attempt still opening ends without an event.
  // For a session that has ended before its channel opened.
  void abandonPendingConnection();
  // Sends "打断" as a "break" message.
  void sendBreak();
  // Sends one message and returns its id (`sessionId` when given, else a new UUID); absent when
  // nothing was handed to the socket.
  std::optional<std::string> sendMessage(const std::string& text, const std::optional<std::string>& sessionId,
                                         OrvMessageType type);
  // Sends a message the caller built, without id rules or send log line.
  void sendData(const OrvSendMessageModel& message);
  // Stops the heartbeat and, while connected, sends "stop" and closes with 1000.
  void close();

  void handleReceiveData(const std::string& text);
  void setupHeartBeat();
  void timerAction();
  // The socket's events (main queue).
  void didReceive(const net::WebSocketEvent& event, net::WebSocket& source) override;

  // The heartbeat timer, for inspection; absent before the first connection.
  const std::shared_ptr<dispatch::RepeatingTimer>& heartTimerForTesting() const { return heartTimer_; }

 private:
  bool readyToSend() const;
  void reportError(const std::optional<std::string>& description);

  std::shared_ptr<dispatch::RepeatingTimer> heartTimer_;
  std::string socketSessionId_;  // the session the held socket was made for
  LogThrottle frameLog_;
};

}  // namespace tzsdk
