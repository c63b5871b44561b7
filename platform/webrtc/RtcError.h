#pragma once

#include <string>
#include <string_view>

namespace tzsdk::webrtc {

// Why a peer-connection operation failed, or what went wrong while media flowed. `kind` is
// what a caller acts on; `message` is a plain sentence for logs and diagnostics.
struct RtcError {
  enum class Kind {
    invalidArgument,         // an option or setting the engine cannot use (codec, ICE server)
    invalidSdp,              // a description that does not parse or lacks what WebRTC needs
    incompatibleAnswer,      // an answer that does not fit the offer (a codec not offered)
    invalidState,            // an operation out of order (an answer before any offer)
    closed,                  // the peer connection is closed
    missingElement,          // a GStreamer element the media needs is not installed
    dtlsFailure,             // the DTLS handshake failed or the peer's certificate is not
                             // the one its description announced
    iceFailure,              // no candidate pair could connect
    mediaFailure,            // the media pipeline reported an error
    audioOutputUnavailable,  // no sound output could be opened; audio is discarded
  };

  Kind kind = Kind::mediaFailure;
  std::string message;

  // "<kind>: <message>", for a log line.
  std::string description() const;
  bool operator==(const RtcError&) const = default;
};

std::string_view toString(RtcError::Kind kind);

}  // namespace tzsdk::webrtc
