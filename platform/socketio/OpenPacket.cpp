/*
 * Reads and writes the server's Engine.IO open packet. decodeOpenPacket takes an EnginePacket of
 * type open, parses its data as JSON through detail::parsePayload, and checks each field before
 * filling an OpenPacket. The first bad field fails the whole packet with invalidPayload; a parse
 * failure keeps its own error. encode writes all five fields back and wraps them in an open frame.
 */
#include "platform/socketio/OpenPacket.h"

#include <nlohmann/json.hpp>

#include "platform/socketio/detail/JsonPayload.h"

namespace tzsdk::socketio {
namespace {

// One day in milliseconds, 86,400,000: the largest pingInterval or pingTimeout taken.
constexpr std::int64_t kLongestInterval = 24LL * 3600 * 1000;

CodecError invalid(std::string message) { return {CodecError::Kind::invalidPayload, std::move(message)}; }

// Reads `key` as an integer in 1..limit. A missing key, a non-integer (a float or a string), zero,
// a negative number or a value over the limit all give nullopt.
std::optional<std::int64_t> positiveInteger(const nlohmann::json& object, const char* key, std::int64_t limit) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  // nlohmann's parser stores non-negative integers as unsigned, so they are compared as uint64_t;
  // a value above INT64_MAX is rejected instead of wrapping to a negative number when cast.
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value == 0 || value > static_cast<std::uint64_t>(limit)) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  const auto value = it->get<std::int64_t>();
  if (value <= 0 || value > limit) return std::nullopt;
  return value;
}

}  // namespace

Expected<OpenPacket, CodecError> decodeOpenPacket(const EnginePacket& packet) {
  if (packet.type != EnginePacket::Type::open) return unexpected(invalid("The packet is not an open packet."));
  auto parsed = detail::parsePayload(packet.data);
  if (!parsed) return unexpected(parsed.error());
  const auto& json = *parsed;
  if (!json.is_object()) return unexpected(invalid("The open packet is not a JSON object."));
  OpenPacket open;
  const auto sid = json.find("sid");
  if (sid == json.end() || !sid->is_string() || sid->get_ref<const std::string&>().empty()) {
    return unexpected(invalid("The open packet has no session id."));
  }
  open.sid = sid->get<std::string>();
  // The upgrades key may be absent, which leaves the list empty; when it is present, every entry
  // must be a string.
  if (const auto upgrades = json.find("upgrades"); upgrades != json.end()) {
    if (!upgrades->is_array()) return unexpected(invalid("The open packet's upgrades are not a list."));
    for (const auto& upgrade : *upgrades) {
      if (!upgrade.is_string()) return unexpected(invalid("The open packet's upgrades are not names."));
      open.upgrades.push_back(upgrade.get<std::string>());
    }
  }
  const auto interval = positiveInteger(json, "pingInterval", kLongestInterval);
  const auto timeout = positiveInteger(json, "pingTimeout", kLongestInterval);
  if (!interval || !timeout) {
    return unexpected(invalid("The open packet's pingInterval and pingTimeout are not positive milliseconds."));
  }
  open.pingInterval = std::chrono::milliseconds(*interval);
  open.pingTimeout = std::chrono::milliseconds(*timeout);
  // maxPayload is optional: without it the struct's default of 1000000 stays; with it, any
  // positive integer up to INT64_MAX is taken.
  if (json.contains("maxPayload")) {
    const auto maxPayload = positiveInteger(json, "maxPayload", std::numeric_limits<std::int64_t>::max());
    if (!maxPayload) return unexpected(invalid("The open packet's maxPayload is not a positive size."));
    open.maxPayload = static_cast<std::size_t>(*maxPayload);
  }
  return open;
}

std::string encode(const OpenPacket& open) {
  const nlohmann::json data = {{"sid", open.sid},
                               {"upgrades", open.upgrades},
                               {"pingInterval", open.pingInterval.count()},
                               {"pingTimeout", open.pingTimeout.count()},
                               {"maxPayload", open.maxPayload}};
  return encode(EnginePacket{EnginePacket::Type::open, detail::writePayload(data)});
}

}  // namespace tzsdk::socketio
