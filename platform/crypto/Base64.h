#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tzsdk::crypto {

// Standard alphabet, "=" padding, no line breaks.
class Base64 {
 public:
  static std::string encode(std::string_view bytes);
  // Absent for text that is not canonical Base64.
  static std::optional<std::string> decode(std::string_view text);
};

}  // namespace tzsdk::crypto
