#pragma once

#include <string>
#include <string_view>

namespace tzsdk::socketio {

// Why a session did not connect, ended, or could not send: `kind` is what an owner acts on,
// `message` a plain sentence for a log line.
struct SessionError {
  enum class Kind {
    transport,         // the WebSocket could not be opened, or broke
    refused,           // the server refused the namespace (connect_error; its message)
    timedOut,          // the connection or an acknowledgement did not come in time
    pingTimeout,       // the server sent no ping within pingInterval + pingTimeout
    serverDisconnect,  // the server ended the session (disconnect or close packet, closing handshake)
    clientDisconnect,  // `disconnect()` ended it, or its owner let it go
    notConnected,      // sent while the session was not connected
    invalidArgument,   // a reserved or empty event name, or a packet over the server's maxPayload
    invalidState,      // `connect()` on a session that was already started
  };

  Kind kind = Kind::transport;
  std::string message;

  bool operator==(const SessionError&) const = default;
};

std::string_view toString(SessionError::Kind kind);

}  // namespace tzsdk::socketio
