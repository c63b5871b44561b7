#include "platform/socketio/detail/JsonPayload.h"

namespace tzsdk::socketio::detail {
namespace {

// Bracket depth outside strings; stops counting once past the limit.
bool nestsTooDeep(std::string_view text) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

Expected<nlohmann::json, CodecError> parsePayload(std::string_view text) {
  if (nestsTooDeep(text)) {
    return unexpected(CodecError{CodecError::Kind::badJson, "The payload nests deeper than " +
                                                                std::to_string(kMaxJsonDepth) + " levels."});
  }
  auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return unexpected(CodecError{CodecError::Kind::badJson, "The payload is not JSON."});
  return value;
}

std::string writePayload(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tzsdk::socketio::detail
