/*
 * Writes the scalar parts of debug text: quoted and escaped strings, decimal integers and
 * true/false.
 */
#include "src/http/model/RecordDebugText.h"

namespace tzsdk {

void RecordDebugText::append(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default: {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
          // Keeps the debug text on one line whatever a peer sent.
          out += "\\u{";
          if (byte >> 4) out += kHex[byte >> 4];
          out += kHex[byte & 0x0F];
          out += '}';
        } else {
          // Bytes from 0x80 up are copied unchanged, so multi-byte UTF-8 sequences stay intact.
          out += c;
        }
      }
    }
  }
  out += '"';
}

void RecordDebugText::append(std::string& out, std::int64_t value) { out += std::to_string(value); }

void RecordDebugText::append(std::string& out, bool value) { out += value ? "true" : "false"; }

}  // namespace tzsdk
