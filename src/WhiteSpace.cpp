/*
 * Trims white space from both ends of a UTF-8 view without copying. Each end is tested against the
 * tab, the ASCII blank and the table's multi-byte separators, and whole matches are removed until
 * neither end matches.
 */
#include "src/WhiteSpace.h"

#include <array>

namespace tzsdk {
namespace {

// UTF-8 forms of the multi-byte space separators.
constexpr std::array<std::string_view, 17> kSpaceSeparators = {
    "\xC2\xA0",      // U+00A0
    "\xE1\x9A\x80",  // U+1680
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
    "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
    "\xE2\x80\x8A",  // U+2000 to U+200A
    "\xE2\x80\xAF",  // U+202F
    "\xE2\x81\x9F",  // U+205F
    "\xE3\x80\x80",  // U+3000
    " ",
};

std::size_t leadingSpace(std::string_view text) {
  if (text.empty()) return 0;
  // This is a fast path for the single-byte cases; the table's last entry also covers the blank.
  if (text.front() == '\t' || text.front() == ' ') return 1;
  for (const auto sep : kSpaceSeparators) {
    if (text.substr(0, sep.size()) == sep) return sep.size();
  }
  return 0;
}

std::size_t trailingSpace(std::string_view text) {
  if (text.empty()) return 0;
  if (text.back() == '\t' || text.back() == ' ') return 1;
  for (const auto sep : kSpaceSeparators) {
    // The size check keeps substr from getting a start position past the text, which would wrap
    // around and throw.
    if (text.size() >= sep.size() && text.substr(text.size() - sep.size()) == sep) {
      return sep.size();
    }
  }
  return 0;
}

}  // namespace

std::string_view trimWhiteSpace(std::string_view text) {
  while (const std::size_t n = leadingSpace(text)) text.remove_prefix(n);
  while (const std::size_t n = trailingSpace(text)) text.remove_suffix(n);
  return text;
}

}  // namespace tzsdk
