#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/net/HeaderField.h"

namespace tzsdk::net {

// What a WebSocket connection is made from: the "wss://" address, the time allowed to open it
// (connection, TLS and upgrade; also the closing handshake), and extra handshake fields.
struct WebSocketRequest {
  std::string url;
  std::chrono::milliseconds timeout = std::chrono::seconds(5);
  std::vector<HeaderField> headers;
};

}  // namespace tzsdk::net
