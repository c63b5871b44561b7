/*
 * Runs one chat WebSocket per session. connectChat makes or reuses a socket whose address carries
 * the percent-encoded session id, and registers this client as its delegate, so the socket's
 * events come back through didReceive. A connected event sets isConnected and starts the repeating
 * heartbeat. Text frames are decoded and passed to the delegate, while errors, disconnections and
 * cancellations clear isConnected. Every send goes through readyToSend, so nothing is written
 * before a connected event or after close(). The frame log throttle is flushed whenever the
 * connection ends, so its pending counts reach the log.
 */
#include "src/http/OrvWssClient.h"

#include <iostream>

#include <tzsdk/Cons.h>

#include "platform/dispatch/MainQueue.h"
#include "platform/net/Url.h"
#include "src/extension/EncodableExtension.h"
#include "src/extension/UuidString.h"
#include "src/http/model/RecordCodec.h"
#include "src/log/OrvLog.h"

namespace tzsdk {

// Undecodable and binary frames are reported through this throttle, whose lines go to the info
// log.
OrvWssClient::OrvWssClient() : frameLog_("wss: frames dropped", [](const std::string& line) { OrvLog::i(line); }) {}

OrvWssClient::~OrvWssClient() { std::cout << "wss deinit" << std::endl; }

void OrvWssClient::connectChat(const std::string& /*token*/, const std::string& sessionId,
                               const std::string& /*projectId*/) {
  // A socket keeps the address it was made with: another session needs its own.
  if (socket && socketSessionId_ != sessionId) socket.reset();
  // A socket kept for the same session is reused as it is. For example, after an error, connect()
  // is called again on it without rebuilding the request.
  if (!socket) {
    // The session id is one query value: encoded, it cannot add parameters or change the path.
    const auto address =
        Cons::WSS_URL() + "?sessionId=" + net::percentEncodeComponent(sessionId) + "&scope=public";
    if (auto valid = net::Url::parse(address); !valid) {
      // No socket for an address that cannot be formed (a host with characters no URL allows):
      // reported like a socket error, on the main queue.
      OrvLog::v("connect wss: " + Cons::WSS_URL());
      // The report is posted, so the delegate hears of the failure only after connectChat has
      // returned. The weak pointer lets a client destroyed in the meantime skip it.
      dispatch::MainQueue::shared().post([weak = weak_from_this(), description = valid.error()] {
        if (const auto self = weak.lock()) self->reportError(description);
      });
      return;
    }
    net::WebSocketRequest request;
    request.url = address;
    request.timeout = kConnectTimeout;
    request.headers = {{"Sec-WebSocket-Protocol", Cons::signature()}};
    socket = net::WebSocket::make(std::move(request));
    // The delegate is passed as a weak pointer, so the socket does not keep the client alive;
    // weak_from_this needs the client to be owned by a shared_ptr.
    socket->setDelegate(weak_from_this());
    socketSessionId_ = sessionId;
  }
  OrvLog::v("connect wss: " + Cons::WSS_URL());
  // Reached for both a newly made socket and a reused one.
  socket->connect();
}

void OrvWssClient::abandonPendingConnection() {
  // A connected socket is left alone; only close() ends a live connection.
  if (socket && !isConnected) socket.reset();
}

// No session id is passed, so each break message gets a fresh UUID as its id.
void OrvWssClient::sendBreak() { sendMessage("打断", std::nullopt, OrvMessageType::break_); }

bool OrvWssClient::readyToSend() const {
  if (socket && isConnected) return true;
  OrvLog::i("socket not ready to send");
  return false;
}

std::optional<std::string> OrvWssClient::sendMessage(const std::string& text,
                                                     const std::optional<std::string>& sessionId,
                                                     OrvMessageType type) {
  if (!readyToSend()) return std::nullopt;
  // A given id is used even when empty. timerAction passes an empty string, so every heartbeat
  // carries an empty id.
  const std::string id = sessionId ? *sessionId : makeUuidString();
  // Heartbeats are kept out of the info log, which would otherwise get a line every five seconds.
  if (type != OrvMessageType::heartBeat) {
    OrvLog::i("send messge " + text + "， type " + std::string(caseName(type)) + "， id " + id);
  }
  auto encoded = toJSONText(OrvSendMessageModel{id, std::string(rawValue(type)), text});
  if (!encoded) {
    OrvLog::i("Error encoding message: " + encoded.error());
    return std::nullopt;
  }
  socket->write(std::move(encoded).value());
  return id;
}

void OrvWssClient::sendData(const OrvSendMessageModel& message) {
  if (!readyToSend()) return;
  auto encoded = toJSONText(message);
  if (!encoded) {
    OrvLog::i("Error encoding message: " + encoded.error());
    return;
  }
  socket->write(std::move(encoded).value());
}

void OrvWssClient::close() {
  if (heartTimer_) heartTimer_->invalidate();
  OrvLog::i("close wss");
  const bool wasConnected = isConnected;
  isConnected = false;  // whatever follows, nothing more is sent on this connection
  // Without a live connection no stop message is sent, and a held socket that never connected is
  // kept; abandonPendingConnection drops that one.
  if (!socket || !wasConnected) return;
  auto stop = toJSONText(OrvSendMessageModel{makeUuidString(), std::string(rawValue(OrvMessageType::stop)), ""});
  if (!stop) {
    OrvLog::i("Error encoding message: " + stop.error());
    return;
  }
  socket->write(std::move(stop).value());
  socket->disconnect(kNormalClosure);
  // Dropping the socket makes the next connectChat build a new one, even for the same session.
  socket.reset();
  frameLog_.flush();
}

void OrvWssClient::handleReceiveData(const std::string& text) {
  auto message = decodeJSONText<OrvWssResModel>(text);
  if (!message) {
    frameLog_.write([&] { return "JSON 解析失败：" + message.error().description(); });
    return;
  }
  // The delegate is held weakly; once its owner is gone, decoded messages are dropped.
  if (const auto target = delegate.lock()) target->wssOnReceive(*message);
}

void OrvWssClient::setupHeartBeat() {
  // Invalidating the previous timer first keeps a reconnect from running two heartbeats at once.
  if (heartTimer_) heartTimer_->invalidate();
  // The timer holds the client while it is scheduled.
  heartTimer_ = dispatch::MainQueue::shared().scheduleRepeating(kHeartbeatInterval,
                                                                [self = shared_from_this()] { self->timerAction(); });
}

void OrvWssClient::timerAction() {
  OrvLog::v("send heart beat");
  // Checking here, rather than leaving it to sendMessage, keeps readyToSend from logging "socket
  // not ready to send" on every tick after a disconnect.
  if (socket && isConnected) sendMessage("heartbeat", std::string(), OrvMessageType::heartBeat);
}

void OrvWssClient::reportError(const std::optional<std::string>& description) {
  // With no description the log line ends right after the fixed text.
  OrvLog::w("wss连接失败" + description.value_or(""));
  isConnected = false;
  if (const auto target = delegate.lock()) target->wssOnError();
}

void OrvWssClient::didReceive(const net::WebSocketEvent& event, net::WebSocket& /*source*/) {
  using Kind = net::WebSocketEvent::Kind;
  switch (event.kind) {
    case Kind::connected:
      // Each connected event restarts the heartbeat, so the interval counts from the latest
      // connection.
      isConnected = true;
      setupHeartBeat();
      if (const auto target = delegate.lock()) target->wssOnConnect();
      break;
    case Kind::disconnected:
      std::cout << "websocket is disconnected: " << event.reason << " with code: " << event.code << std::endl;
      isConnected = false;  // the connection is gone: sends report failure from now on
      frameLog_.flush();
      break;
    case Kind::text:
      handleReceiveData(event.text);
      break;
    case Kind::binary:
      if (frameLog_.admit()) std::cout << "Received data: " << event.data.size() << std::endl;
      break;
    case Kind::error:
      frameLog_.flush();
      // Flushing first puts the throttle's pending counts in the log ahead of the error line.
      reportError(event.error);
      break;
    case Kind::cancelled:
      isConnected = false;
      frameLog_.flush();
      break;
    // These events change no state here.
    case Kind::pong:
    case Kind::ping:
    case Kind::viabilityChanged:
    case Kind::reconnectSuggested:
    case Kind::peerClosed:
      break;
  }
}

}  // namespace tzsdk
