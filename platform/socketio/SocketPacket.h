#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/base/Expected.h"
#include "platform/socketio/CodecError.h"

namespace tzsdk::socketio {

// One Socket.IO (protocol 5, the one of Socket.IO 3 and 4) packet, as the data of an Engine.IO
// message: type digit, namespace unless it is "/" ("/admin,"), acknowledgement id, JSON.
//   40                      connect to "/"               40{"sid":"x"}       its acknowledgement
//   42["name",{...}]        event                        421["name",{...}]   event asking for ack 1
//   431["ok",{...}]         acknowledgement 1            44{"message":".."}  connect refused
//   41                      disconnect
// Binary events and acknowledgements (types 5 and 6) are not supported.
struct SocketPacket {
  enum class Type { connect = 0, disconnect = 1, event = 2, ack = 3, connectError = 4 };

  Type type = Type::event;
  std::string nsp = "/";
  std::optional<std::uint64_t> id;
  std::optional<nlohmann::json> data;  // absent: no payload at all

  bool operator==(const SocketPacket&) const = default;

  // ["name"] or ["name", argument]; asks for an acknowledgement when `id` is given.
  static SocketPacket event(std::string_view name, std::optional<nlohmann::json> argument = std::nullopt,
                            std::optional<std::uint64_t> id = std::nullopt, std::string nsp = "/");
  // `arguments` is the acknowledgement's list of values.
  static SocketPacket ack(std::uint64_t id, nlohmann::json arguments, std::string nsp = "/");

  // Events only: the name, and the values after it (a list, maybe empty).
  std::string eventName() const;
  nlohmann::json eventArguments() const;
};

// What the library raises itself: an event of that name from the wire is refused.
bool isReservedEventName(std::string_view name);

// The checks of the reference parser: connect carries an object or nothing, disconnect
// nothing, connect_error a text or an object, an event a list that starts with a name that is
// not reserved, an acknowledgement a list. Payloads nest at most 64 levels.
Expected<SocketPacket, CodecError> decodeSocketPacket(std::string_view text);
// The Engine.IO message data; `encode(EnginePacket{message, encode(packet)})` is the frame.
std::string encode(const SocketPacket& packet);

}  // namespace tzsdk::socketio
