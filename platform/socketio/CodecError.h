#pragma once

#include <string>

namespace tzsdk::socketio {

// Why a frame is not an Engine.IO or Socket.IO packet this client takes. `message` is a plain
// sentence for a log line; it never quotes the frame, which may carry a token.
struct CodecError {
  enum class Kind {
    empty,              // nothing to decode
    unknownType,        // the type digit is not one of the protocol's
    unsupportedBinary,  // binary payloads (Base64 "b" frames, binary events and acks)
    badNamespace,       // a namespace that does not end where it should
    badAckId,           // an acknowledgement id that is not a number this side can hold
    badJson,            // the payload is not JSON, or nests deeper than kMaxJsonDepth
    invalidPayload,     // JSON of the wrong shape for the packet type
    reservedEvent,      // an event named like one the library raises itself ("connect", ...)
  };

  Kind kind = Kind::invalidPayload;
  std::string message;

  bool operator==(const CodecError&) const = default;
};

}  // namespace tzsdk::socketio
