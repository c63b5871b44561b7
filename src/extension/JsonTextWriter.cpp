/*
 * Serialises an ordered JSON value by writing the text itself, with floats the only exception. One
 * Writer per call walks the value recursively and appends to a single output string. It also keeps
 * a path such as $.items[2].name that names where it is. The first failure records a message with
 * that path and unwinds with false, and the partial output is then dropped.
 */
#include "src/extension/JsonTextWriter.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "src/extension/Utf8.h"

namespace tzsdk {
namespace {

using Json = nlohmann::ordered_json;

class Writer {
 public:
  explicit Writer(bool pretty) : pretty_(pretty) {}

  Expected<std::string> run(const Json& value) {
    // error_ is set whenever write returns false, so the dereference holds.
    if (!write(value, 0)) return unexpected(std::move(*error_));
    return std::move(out_);
  }

 private:
  bool write(const Json& value, int depth) {
    switch (value.type()) {
      case Json::value_t::null:
        out_ += "null";
        return true;
      case Json::value_t::boolean:
        out_ += value.get<bool>() ? "true" : "false";
        return true;
      case Json::value_t::number_integer:
        out_ += std::to_string(value.get<std::int64_t>());
        return true;
      case Json::value_t::number_unsigned:
        out_ += std::to_string(value.get<std::uint64_t>());
        return true;
      case Json::value_t::number_float: {
        const double number = value.get<double>();
        // NaN and infinities have no JSON form; finite floats take the library's own number text.
        if (!std::isfinite(number)) return fail("a number that is not finite");
        out_ += value.dump();
        return true;
      }
      case Json::value_t::string:
        return writeString(value.get_ref<const std::string&>());
      case Json::value_t::object:
        return writeObject(value, depth);
      case Json::value_t::array:
        return writeArray(value, depth);
      case Json::value_t::binary:
        return fail("binary data, which JSON cannot hold");
      case Json::value_t::discarded:
        break;
    }
    return fail("a discarded value");
  }

  bool writeObject(const Json& object, int depth) {
    // The root is depth 0, so containers at depths 0 to 511 are written and a 513th nested level
    // fails.
    if (depth >= JsonTextWriter::kMaxDepth) return fail("nesting deeper than 512 levels");
    out_ += '{';
    if (object.empty()) return closeEmpty('}', depth);
    bool first = true;
    for (const auto& [key, member] : object.items()) {
      separate(first, depth + 1);
      // The key is added to the path before the member is written, so a failure inside names this
      // member; after success the path is cut back to its parent.
      const std::size_t pathLength = path_.size();
      path_ += '.';
      path_ += Utf8::printable(key);
      if (!writeString(key)) return false;
      out_ += pretty_ ? " : " : ":";
      if (!write(member, depth + 1)) return false;
      path_.resize(pathLength);
    }
    close('}', depth);
    return true;
  }

  bool writeArray(const Json& array, int depth) {
    if (depth >= JsonTextWriter::kMaxDepth) return fail("nesting deeper than 512 levels");
    out_ += '[';
    if (array.empty()) return closeEmpty(']', depth);
    bool first = true;
    std::size_t index = 0;
    for (const auto& element : array) {
      separate(first, depth + 1);
      const std::size_t pathLength = path_.size();
      // For example, the third element of $.list is $.list[2].
      path_ += '[' + std::to_string(index++) + ']';
      if (!write(element, depth + 1)) return false;
      path_.resize(pathLength);
    }
    close(']', depth);
    return true;
  }

  // The platform writer's known form for an empty container in pretty output: an empty line
  // between the brackets, the closing one at the container's own indentation ("{\n\n}").
  bool closeEmpty(char bracket, int depth) {
    // In compact form nothing goes between the brackets, giving {}.
    if (pretty_) {
      out_ += "\n\n";
      indent(depth);
    }
    out_ += bracket;
    return true;
  }

  // A comma goes before every member but the first; then, in pretty form, a line break and the
  // member's indentation.
  void separate(bool& first, int depth) {
    if (!first) out_ += ',';
    first = false;
    if (pretty_) {
      out_ += '\n';
      indent(depth);
    }
  }

  void close(char bracket, int depth) {
    if (pretty_) {
      out_ += '\n';
      indent(depth);
    }
    out_ += bracket;
  }

  // Two blanks per level: depth 3 gives six.
  void indent(int depth) { out_.append(static_cast<std::size_t>(depth) * 2, ' '); }

  bool writeString(std::string_view text) {
    // Validity is checked up front, so the escaping below can pass every byte of 0x20 and above
    // through unchanged.
    if (!Utf8::isValid(text)) return fail("a text that is not valid UTF-8");
    static constexpr char kHex[] = "0123456789abcdef";
    out_ += '"';
    for (const char c : text) {
      switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '/': out_ += "\\/"; break;
        case '\b': out_ += "\\b"; break;
        case '\f': out_ += "\\f"; break;
        case '\n': out_ += "\\n"; break;
        case '\r': out_ += "\\r"; break;
        case '\t': out_ += "\\t"; break;
        default: {
          const auto byte = static_cast<std::uint8_t>(c);
          if (byte < 0x20) {
            out_ += "\\u00";
            out_ += kHex[byte >> 4];
            out_ += kHex[byte & 0x0F];
          } else {
            out_ += c;
          }
        }
      }
    }
    out_ += '"';
    return true;
  }

  bool fail(std::string_view what) {
    // For example, "cannot write a number that is not finite at $.data[0].score".
    error_ = "cannot write " + std::string(what) + " at " + path_;
    return false;
  }

  const bool pretty_;
  std::string out_;
  std::string path_ = "$";
  std::optional<std::string> error_;
};

}  // namespace

Expected<std::string> JsonTextWriter::pretty(const nlohmann::ordered_json& value) {
  return Writer(true).run(value);
}

Expected<std::string> JsonTextWriter::compact(const nlohmann::ordered_json& value) {
  return Writer(false).run(value);
}

}  // namespace tzsdk
