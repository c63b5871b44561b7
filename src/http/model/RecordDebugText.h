#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/http/model/RecordFields.h"

namespace tzsdk {

// The debug text that log lines and error messages quote:
//   OrvBaseResponse<Array<OrvResource>>(code: 200, message: "ok",
//       data: Optional([TZSDK.OrvResource(resourceId: "r", companyId: "c", status: 0)]))
// (on one line): the type name, then its fields in declaration order as `name: value`; texts
// quoted with \" \\ \n \r \t \0 escaped (other control characters as \u{xx}), integers in
// decimal, truth values as true/false, an absent optional as nil, a present one as
// Optional(value), lists as [a, b], and records nested in another value prefixed "TZSDK.".
class RecordDebugText {
 public:
  RecordDebugText() = delete;

  template <detail::WireRecord T>
  static std::string of(const T& record) {
    std::string out;
    appendRecord(out, record, /*nested=*/false);
    return out;
  }

  // Appends a text as debug text shows it: quoted, with the usual escapes.
  static void append(std::string& out, std::string_view text);
  static void append(std::string& out, std::int64_t value);
  static void append(std::string& out, bool value);

  template <typename T>
  static void append(std::string& out, const std::optional<T>& value) {
    if (!value.has_value()) {
      out += "nil";
      return;
    }
    out += "Optional(";
    append(out, *value);
    out += ')';
  }

  template <typename T>
  static void append(std::string& out, const std::vector<T>& list) {
    out += '[';
    bool first = true;
    for (const auto& element : list) {
      if (!first) out += ", ";
      first = false;
      append(out, element);
    }
    out += ']';
  }

  template <detail::WireRecord T>
  static void append(std::string& out, const T& record) {
    appendRecord(out, record, /*nested=*/true);
  }

  static void append(std::string& out, const std::string& text) { append(out, std::string_view(text)); }
  // A literal would otherwise turn into a truth value.
  static void append(std::string& out, const char* text) = delete;

 private:
  static constexpr std::string_view kModuleName = "TZSDK";

  template <detail::WireRecord T>
  static void appendRecord(std::string& out, const T& record, bool nested) {
    if constexpr (detail::RepresentedRecord<T>) {
      appendRecord(out, detail::RecordFields<T>::unwrap(record), nested);
    } else {
      if (nested) {
        out += kModuleName;
        out += '.';
      }
      out += detail::recordTypeName<T>();
      out += '(';
      bool first = true;
      const auto appendField = [&](std::string_view name, const auto& value) {
        if (!first) out += ", ";
        first = false;
        out += name;
        out += ": ";
        append(out, value);
      };
      std::apply([&](const auto&... fields) { (appendField(fields.key, record.*(fields.member)), ...); },
                 detail::RecordFields<T>::fields);
      out += ')';
    }
  }
};

// Debug text of any wire record or reply envelope.
template <detail::WireRecord T>
std::string debugText(const T& record) {
  return RecordDebugText::of(record);
}

}  // namespace tzsdk
