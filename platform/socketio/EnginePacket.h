#pragma once

#include <string>
#include <string_view>

#include "platform/base/Expected.h"
#include "platform/socketio/CodecError.h"

namespace tzsdk::socketio {

// One Engine.IO (protocol 4) packet as a WebSocket text frame carries it: the type digit, then
// the data ("2" a ping, "3probe" a pong with data, "42[...]" a Socket.IO packet).
struct EnginePacket {
  enum class Type { open = 0, close = 1, ping = 2, pong = 3, message = 4, upgrade = 5, noop = 6 };

  Type type = Type::noop;
  std::string data;

  bool operator==(const EnginePacket&) const = default;
};

// Fails for an empty frame, an unknown type digit, and Base64 binary ("b...": this client
// exchanges text only).
Expected<EnginePacket, CodecError> decodeEnginePacket(std::string_view frame);
std::string encode(const EnginePacket& packet);

}  // namespace tzsdk::socketio
