/*
 * Checks strict UTF-8 one sequence at a time. sequenceLength decodes the sequence at an offset and
 * returns its length, or 0 when there is none. isValid and printable both walk the text by those
 * lengths: isValid stops at the first 0, and printable escapes that single byte and resumes at the
 * next.
 */
#include "src/extension/Utf8.h"

#include <cstdint>

namespace tzsdk {

std::size_t Utf8::sequenceLength(std::string_view text, std::size_t offset) {
  // The caller must pass an offset below text.size().
  const auto lead = static_cast<std::uint8_t>(text[offset]);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint32_t codePoint = 0;
  // Lead bytes C0 and C1 could only begin overlong forms, so they fall to the rejecting branch.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07u;
  } else {
    return 0;
  }
  // A sequence cut short at the end of the text counts as no sequence.
  if (text.size() - offset < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<std::uint8_t>(text[offset + k]);
    if ((next & 0xC0u) != 0x80u) return 0;
    codePoint = (codePoint << 6) | (next & 0x3Fu);
  }
  // Rejects overlong three-byte forms and surrogates: ED A0 80 decodes to 0xD800, so the result is
  // 0.
  if (length == 3 && (codePoint < 0x800 || (codePoint >= 0xD800 && codePoint <= 0xDFFF))) return 0;
  if (length == 4 && (codePoint < 0x10000 || codePoint > 0x10FFFF)) return 0;
  return length;
}

bool Utf8::isValid(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = sequenceLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string Utf8::printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = sequenceLength(text, i);
    if (length == 0) {
      const auto byte = static_cast<std::uint8_t>(text[i]);
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

}  // namespace tzsdk
