#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/HeaderField.h"

namespace tzsdk::net {

// Everything a WebSocket connection reports, one kind at a time, on the main queue.
//
// Each connection attempt ends with exactly one of error, disconnected or cancelled:
//   - error: the connection could not be opened (address, refusal, TLS, time-out) or broke
//     before any close frame of the server (the server dropped it, a broken frame);
//   - disconnected: the closing handshake ran, started by either side, or the server sent its
//     close frame and the connection then ended however it did (reason and close code as
//     received; the code sent when the server answered without one);
//   - cancelled: `disconnect()` ended an attempt that was still opening.
// This engine never produces viabilityChanged, reconnectSuggested or peerClosed; they exist
// for delegates written against the full set of kinds.
struct WebSocketEvent {
  enum class Kind {
    connected,
    disconnected,
    text,
    binary,
    pong,
    ping,
    error,
    viabilityChanged,
    reconnectSuggested,
    cancelled,
    peerClosed,
  };

  Kind kind = Kind::cancelled;
  std::vector<HeaderField> headers;                 // connected: the server's handshake reply
  std::string reason;                               // disconnected
  std::uint16_t code = 0;                           // disconnected
  std::string text;                                 // text
  std::vector<std::uint8_t> data;                   // binary
  std::optional<std::vector<std::uint8_t>> payload; // ping, pong
  std::optional<std::string> error;                 // error: a plain-English description
  bool flag = false;                                // viabilityChanged, reconnectSuggested

  static WebSocketEvent connectedWith(std::vector<HeaderField> headers) {
    WebSocketEvent e;
    e.kind = Kind::connected;
    e.headers = std::move(headers);
    return e;
  }
  static WebSocketEvent disconnectedWith(std::string reason, std::uint16_t code) {
    WebSocketEvent e;
    e.kind = Kind::disconnected;
    e.reason = std::move(reason);
    e.code = code;
    return e;
  }
  static WebSocketEvent textWith(std::string text) {
    WebSocketEvent e;
    e.kind = Kind::text;
    e.text = std::move(text);
    return e;
  }
  static WebSocketEvent binaryWith(std::vector<std::uint8_t> data) {
    WebSocketEvent e;
    e.kind = Kind::binary;
    e.data = std::move(data);
    return e;
  }
  static WebSocketEvent errorWith(std::optional<std::string> description) {
    WebSocketEvent e;
    e.kind = Kind::error;
    e.error = std::move(description);
    return e;
  }
  static WebSocketEvent of(Kind kind) {
    WebSocketEvent e;
    e.kind = kind;
    return e;
  }
};

}  // namespace tzsdk::net
