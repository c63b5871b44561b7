#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "platform/base/Expected.h"

namespace tzsdk {

// Writes the JSON text the library produces: every outgoing chat-channel message and the talk
// record handed to the application use `pretty`; HTTP bodies use `compact`.
//
// Both forms keep the members in the order they were added (keys are never sorted), write
// non-ASCII characters as plain UTF-8, and escape `"`, `\`, the solidus (as `\/`) and every
// control character (\b \f \n \r \t, the others as \u00xx). The pretty form puts the opening
// brace alone on the first line, one member a line indented by two blanks per level as
// `"key" : value`, and the closing brace alone on the last line, with no line break after it.
//
// Fails (with a description) on a text that is not valid UTF-8, a number that is not finite,
// a value JSON cannot hold, or nesting deeper than `kMaxDepth`.
class JsonTextWriter {
 public:
  JsonTextWriter() = delete;

  static constexpr int kMaxDepth = 512;

  static Expected<std::string> pretty(const nlohmann::ordered_json& value);
  static Expected<std::string> compact(const nlohmann::ordered_json& value);
};

}  // namespace tzsdk
