#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/net/HeaderField.h"

namespace tzsdk::net {

// What a WebSocket connection is made from: the "wss://" address, the time allowed to open it
// (connection, TLS and upgrade) and to close it, extra handshake fields, and the connection's
// bounds.
struct WebSocketRequest {
  static constexpr std::size_t kDefaultMaxFrameBytes = 4 * 1024 * 1024;
  static constexpr std::size_t kDefaultMaxPendingBytes = 4 * 1024 * 1024;

  std::string url;
  std::chrono::milliseconds timeout = std::chrono::seconds(5);
  std::vector<HeaderField> headers;
  // A received message (all its fragments) larger than this is read, thrown away as it comes,
  // and logged; the connection lives on.
  std::size_t maxFrameBytes = kDefaultMaxFrameBytes;
  // What the connection may hold for the main queue: bytes received and not yet handled there
  // (each frame's payload plus 256 bytes for its place in the queue). Over it, reading pauses
  // until the main queue has brought it down to half; reading pauses likewise while as many
  // bytes wait to be sent. At most this plus one frame is ever held.
  std::size_t maxPendingBytes = kDefaultMaxPendingBytes;
};

}  // namespace tzsdk::net
