/*
 * Maps each error kind to a short English phrase and joins that phrase with the message to make a
 * log line.
 */
#include "platform/webrtc/RtcError.h"

namespace tzsdk::webrtc {

std::string_view toString(RtcError::Kind kind) {
  switch (kind) {
    case RtcError::Kind::invalidArgument: return "invalid argument";
    case RtcError::Kind::invalidSdp: return "invalid SDP";
    case RtcError::Kind::incompatibleAnswer: return "incompatible answer";
    case RtcError::Kind::invalidState: return "invalid state";
    case RtcError::Kind::closed: return "closed";
    case RtcError::Kind::missingElement: return "missing element";
    case RtcError::Kind::dtlsFailure: return "DTLS failure";
    case RtcError::Kind::iceFailure: return "ICE failure";
    case RtcError::Kind::mediaFailure: return "media failure";
    case RtcError::Kind::audioOutputUnavailable: return "audio output unavailable";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer. The switch
  // has no default, so each named kind keeps its own text.
  return "unknown";
}

// For kind invalidSdp and message "no m-line", this gives "invalid SDP: no m-line".
std::string RtcError::description() const { return std::string(toString(kind)) + ": " + message; }

}  // namespace tzsdk::webrtc
