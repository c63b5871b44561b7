/*
 * Converts between a WebSocket text frame and an Engine.IO packet: the first character is the type
 * digit, 0 to 6, and the rest is the data, kept as it is.
 */
#include "platform/socketio/EnginePacket.h"

namespace tzsdk::socketio {

Expected<EnginePacket, CodecError> decodeEnginePacket(std::string_view frame) {
  if (frame.empty()) return unexpected(CodecError{CodecError::Kind::empty, "The frame is empty."});
  const char type = frame.front();
  if (type == 'b') {
    return unexpected(CodecError{CodecError::Kind::unsupportedBinary, "Binary packets are not supported."});
  }
  if (type < '0' || type > '6') {
    return unexpected(CodecError{CodecError::Kind::unknownType, "The frame has no Engine.IO packet type."});
  }
  return EnginePacket{static_cast<EnginePacket::Type>(type - '0'), std::string(frame.substr(1))};
}

std::string encode(const EnginePacket& packet) {
  // The type's enum value is its digit, so a ping (2) with the data "probe" becomes "2probe".
  std::string frame(1, static_cast<char>('0' + static_cast<int>(packet.type)));
  frame += packet.data;
  return frame;
}

}  // namespace tzsdk::socketio
