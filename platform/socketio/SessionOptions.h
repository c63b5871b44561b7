#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/net/HeaderField.h"

namespace tzsdk::socketio {

// What a Socket.IO session is made from.
struct SessionOptions {
  // The WebSocket address of the server's Engine.IO endpoint; see `endpointUrl`.
  std::string url;
  // The namespace joined; starts with "/" and holds no ",".
  std::string nsp = "/";
  // The connect packet's payload (Socket.IO's `auth`); none when absent.
  std::optional<nlohmann::json> auth;
  // From `connect()` until the namespace is connected (WebSocket, open packet, connect ack).
  std::chrono::milliseconds connectTimeout{10000};
  // From an emit until its acknowledgement.
  std::chrono::milliseconds ackTimeout{10000};
  // Received frames larger than this are dropped by the WebSocket (and logged), whatever the
  // server announced; the session goes on.
  std::size_t maxFrameBytes = 1000000;
  // What the WebSocket may hold for the main queue (net::WebSocketRequest::maxPendingBytes).
  std::size_t maxPendingBytes = 4 * 1024 * 1024;
  // Extra fields of the WebSocket upgrade request.
  std::vector<net::HeaderField> headers;

  // "wss://<authority>/socket.io/?EIO=4&transport=websocket": WebSocket from the start, no
  // long-polling.
  static std::string endpointUrl(std::string_view authority);
};

inline std::string SessionOptions::endpointUrl(std::string_view authority) {
  return "wss://" + std::string(authority) + "/socket.io/?EIO=4&transport=websocket";
}

}  // namespace tzsdk::socketio
