#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tzsdk {

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
class Utf8 {
 public:
  Utf8() = delete;

  static bool isValid(std::string_view text);
  // Length of the well-formed sequence starting at `offset`, or 0 when there is none.
  static std::size_t sequenceLength(std::string_view text, std::size_t offset);
  // The text with every byte that is not part of a well-formed sequence written as "\xNN",
  // so that a description quoting outside bytes stays valid text in a log line.
  static std::string printable(std::string_view text);
};

}  // namespace tzsdk
