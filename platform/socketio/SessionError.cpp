#include "platform/socketio/SessionError.h"

namespace tzsdk::socketio {

std::string_view toString(SessionError::Kind kind) {
  switch (kind) {
    case SessionError::Kind::transport:
      return "transport";
    case SessionError::Kind::refused:
      return "refused";
    case SessionError::Kind::timedOut:
      return "timedOut";
    case SessionError::Kind::pingTimeout:
      return "pingTimeout";
    case SessionError::Kind::serverDisconnect:
      return "serverDisconnect";
    case SessionError::Kind::clientDisconnect:
      return "clientDisconnect";
    case SessionError::Kind::notConnected:
      return "notConnected";
    case SessionError::Kind::invalidArgument:
      return "invalidArgument";
    case SessionError::Kind::invalidState:
      return "invalidState";
  }
  return "unknown";
}

}  // namespace tzsdk::socketio
