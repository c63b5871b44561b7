/*
 * A received reply: status, header fields in the order the parser listed them, and body; header
 * lookup returns the first match ignoring case.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/HeaderField.h"

namespace tzsdk::net {

struct HttpResponse {
  unsigned status = 0;
  std::vector<HeaderField> headers;
  std::string body;

  std::optional<std::string> header(std::string_view name) const { return findHeader(headers, name); }
};

}  // namespace tzsdk::net
