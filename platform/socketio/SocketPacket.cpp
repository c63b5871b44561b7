#include "platform/socketio/SocketPacket.h"

#include <array>

#include "platform/socketio/detail/JsonPayload.h"

namespace tzsdk::socketio {
namespace {

constexpr std::array<std::string_view, 6> kReservedEvents = {
    "connect", "connect_error", "disconnect", "disconnecting", "newListener", "removeListener"};

// Ids beyond this are not exact in the JavaScript numbers of the other side.
constexpr std::uint64_t kLargestAckId = (1ULL << 53) - 1;

CodecError error(CodecError::Kind kind, std::string message) { return {kind, std::move(message)}; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool payloadFits(SocketPacket::Type type, const nlohmann::json& payload) {
  switch (type) {
    case SocketPacket::Type::connect:
      return payload.is_object();
    case SocketPacket::Type::disconnect:
      return false;
    case SocketPacket::Type::connectError:
      return payload.is_string() || payload.is_object();
    case SocketPacket::Type::event:
      return payload.is_array() && !payload.empty() && payload.front().is_string();
    case SocketPacket::Type::ack:
      return payload.is_array();
  }
  return false;
}

}  // namespace

SocketPacket SocketPacket::event(std::string_view name, std::optional<nlohmann::json> argument,
                                 std::optional<std::uint64_t> id, std::string nsp) {
  auto list = nlohmann::json::array({std::string(name)});
  if (argument) list.push_back(std::move(*argument));
  return {Type::event, std::move(nsp), id, std::move(list)};
}

SocketPacket SocketPacket::ack(std::uint64_t id, nlohmann::json arguments, std::string nsp) {
  return {Type::ack, std::move(nsp), id, std::move(arguments)};
}

std::string SocketPacket::eventName() const {
  if (type != Type::event || !data || !data->is_array() || data->empty() || !data->front().is_string()) return {};
  return data->front().get<std::string>();
}

nlohmann::json SocketPacket::eventArguments() const {
  auto arguments = nlohmann::json::array();
  if (type != Type::event || !data || !data->is_array()) return arguments;
  for (std::size_t i = 1; i < data->size(); ++i) arguments.push_back((*data)[i]);
  return arguments;
}

bool isReservedEventName(std::string_view name) {
  for (const auto reserved : kReservedEvents) {
    if (name == reserved) return true;
  }
  return false;
}

Expected<SocketPacket, CodecError> decodeSocketPacket(std::string_view text) {
  using Kind = CodecError::Kind;
  if (text.empty()) return unexpected(error(Kind::empty, "The packet is empty."));
  const char typeDigit = text.front();
  if (typeDigit == '5' || typeDigit == '6') {
    return unexpected(error(Kind::unsupportedBinary, "Binary packets are not supported."));
  }
  if (typeDigit < '0' || typeDigit > '4') {
    return unexpected(error(Kind::unknownType, "The packet has no Socket.IO packet type."));
  }
  SocketPacket packet;
  packet.type = static_cast<SocketPacket::Type>(typeDigit - '0');
  std::size_t i = 1;

  if (i < text.size() && text[i] == '/') {
    const auto comma = text.find(',', i);
    // As the reference parser: a namespace without its comma runs to the end of the packet.
    const auto end = comma == std::string_view::npos ? text.size() : comma;
    packet.nsp = std::string(text.substr(i, end - i));
    i = comma == std::string_view::npos ? text.size() : comma + 1;
    for (const char c : packet.nsp) {
      if (static_cast<unsigned char>(c) < 0x20) {
        return unexpected(error(Kind::badNamespace, "The namespace holds control characters."));
      }
    }
  }

  if (i < text.size() && isDigit(text[i])) {
    std::uint64_t id = 0;
    while (i < text.size() && isDigit(text[i])) {
      id = id * 10 + static_cast<std::uint64_t>(text[i] - '0');
      if (id > kLargestAckId) return unexpected(error(Kind::badAckId, "The acknowledgement id is too large."));
      ++i;
    }
    packet.id = id;
  }
  if (packet.id && packet.type != SocketPacket::Type::event && packet.type != SocketPacket::Type::ack) {
    return unexpected(error(Kind::badAckId, "Only events and acknowledgements carry an id."));
  }
  if (packet.type == SocketPacket::Type::ack && !packet.id) {
    return unexpected(error(Kind::badAckId, "The acknowledgement has no id."));
  }

  if (i < text.size()) {
    auto payload = detail::parsePayload(text.substr(i));
    if (!payload) return unexpected(payload.error());
    if (!payloadFits(packet.type, *payload)) {
      return unexpected(error(Kind::invalidPayload, "The payload does not fit the packet type."));
    }
    packet.data = std::move(*payload);
  } else if (packet.type == SocketPacket::Type::event || packet.type == SocketPacket::Type::ack ||
             packet.type == SocketPacket::Type::connectError) {
    return unexpected(error(Kind::invalidPayload, "The packet has no payload."));
  }

  if (packet.type == SocketPacket::Type::event && isReservedEventName(packet.eventName())) {
    return unexpected(error(Kind::reservedEvent, "The event has a reserved name."));
  }
  return packet;
}

std::string encode(const SocketPacket& packet) {
  std::string text(1, static_cast<char>('0' + static_cast<int>(packet.type)));
  if (!packet.nsp.empty() && packet.nsp != "/") {
    text += packet.nsp;
    text += ',';
  }
  if (packet.id) text += std::to_string(*packet.id);
  if (packet.data) text += detail::writePayload(*packet.data);
  return text;
}

}  // namespace tzsdk::socketio
