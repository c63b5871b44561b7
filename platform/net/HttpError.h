#pragma once

#include <string>

namespace tzsdk::net {

// Why a request brought no usable reply. `description` is a plain-English sentence for the
// caller to pass on ("The request timed out.").
struct HttpError {
  enum class Kind {
    invalidRequest,      // the URL or a header field cannot be sent
    cannotFindHost,
    cannotConnect,
    timedOut,
    tlsFailure,          // the certificate failed verification, or the TLS handshake failed
    connectionLost,
    badServerResponse,   // the reply is not HTTP
    unacceptableStatus,  // outside 200 to 299
    emptyBody,
    decodingFailed,
  };

  Kind kind;
  std::string description;
  unsigned status = 0;  // the reply's status when there was one
};

}  // namespace tzsdk::net
