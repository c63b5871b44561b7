#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/net/HeaderField.h"

namespace tzsdk::net {

// One request as the session sends it: HTTP/1.1 over TLS, keep-alive.
struct HttpRequest {
  std::string method = "GET";
  std::string url;                   // absolute "https://" address, query included
  std::vector<HeaderField> headers;  // sent in this order, after Host
  std::string body;                  // sent with a Content-Length when not empty or not GET
  // From the start of the request to the end of the reply, connection set-up included.
  std::chrono::milliseconds timeout = std::chrono::seconds(60);
};

}  // namespace tzsdk::net
