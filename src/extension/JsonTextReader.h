#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/base/Expected.h"

namespace tzsdk {

// Reads one JSON text (RFC 8259, UTF-8) into a value without throwing. Malformed text, text
// that is not valid UTF-8 and trailing content all fail, with the parser's description of
// where and why.
class JsonTextReader {
 public:
  JsonTextReader() = delete;

  static Expected<nlohmann::json> parse(std::string_view text);
};

}  // namespace tzsdk
