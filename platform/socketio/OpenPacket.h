#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/base/Expected.h"
#include "platform/socketio/CodecError.h"
#include "platform/socketio/EnginePacket.h"

namespace tzsdk::socketio {

// What the server's open packet says about the connection: "0{"sid":..,"upgrades":[],
// "pingInterval":25000,"pingTimeout":20000,"maxPayload":1000000}".
struct OpenPacket {
  std::string sid;
  std::vector<std::string> upgrades;
  std::chrono::milliseconds pingInterval{25000};  // between two pings of the server
  std::chrono::milliseconds pingTimeout{20000};   // how late a ping (or its pong) may be
  std::size_t maxPayload = 1000000;               // the largest packet the server takes

  bool operator==(const OpenPacket&) const = default;
};

// From an open packet: sid a non-empty string; intervals positive whole milliseconds up to a
// day; maxPayload a positive number, 1000000 when absent (older servers).
Expected<OpenPacket, CodecError> decodeOpenPacket(const EnginePacket& packet);
// The whole frame, "0{...}".
std::string encode(const OpenPacket& open);

}  // namespace tzsdk::socketio
