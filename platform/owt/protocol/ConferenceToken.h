#pragma once

#include <string>
#include <string_view>

#include "platform/base/Expected.h"
#include "platform/owt/ConferenceError.h"

namespace tzsdk::owt::protocol {

// The token a conference hands out: Base64 of a JSON object
//   {"host": "conference.example.com:8080", "secure": true, "tokenId": "...", "signature": "..."}.
// The client connects to `host` and logs in with the token's text exactly as received.
struct ConferenceToken {
  std::string text;       // as received; what "login" sends back
  std::string host;       // "name" or "name:port" (an "https://" prefix taken off)
  bool secure = false;    // true only for the JSON value true
  std::string tokenId;    // empty when absent
  std::string signature;  // empty when absent; never written to a log

  // Fails with kConferenceInvalidToken and a readable message when the text is not canonical
  // Base64, its content is not a JSON object, or it names no usable host.
  static Expected<ConferenceToken, ConferenceError> parse(std::string_view text);
  // What a server hands out (the stand-in service does).
  static std::string issue(std::string_view host, bool secure, std::string_view tokenId,
                           std::string_view signature);

  // The Socket.IO endpoint on the host, over TLS. A token that is not secure fails with
  // kConferenceNotSupported: every connection of this library is verified TLS.
  Expected<std::string, ConferenceError> signalingUrl() const;
};

}  // namespace tzsdk::owt::protocol
