/*
 * Shared checks for the fuzz targets. decodeAndCheck decodes text as a wire type. A failed decode
 * must only give a description that is valid UTF-8. A value that decodes goes through
 * checkRoundTrip, which writes it as pretty and as compact JSON, decodes both texts again and
 * compares the results. Any broken check goes through fail, which prints and aborts so the fuzzer
 * records the input as a crash.
 */
#pragma once

#include <concepts>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "src/extension/EncodableExtension.h"
#include "src/extension/Utf8.h"
#include "src/http/model/RecordCodec.h"
#include "src/http/model/RecordDebugText.h"

namespace tzsdk::fuzz {

[[noreturn]] inline void fail(std::string_view what, std::string_view detail) {
  // Prints with %.*s because string_view data need not end in NUL.
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(what.size()), what.data(), static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

// What decodes must write (both forms), decode again to the same, and describe itself as
// valid UTF-8 text (debug text ends up in log lines).
template <WireValue T>
void checkRoundTrip(const T& value) {
  const auto pretty = toJSONText(value);
  if (!pretty) fail("a decoded value does not write", pretty.error());
  const auto again = decodeJSONText<T>(*pretty);
  if (!again) fail("the pretty text does not decode", again.error().description() + "\n" + *pretty);
  const auto prettyAgain = toJSONText(*again);
  // The pretty text must be stable: the re-decoded value has to write the very same bytes.
  if (!prettyAgain || *prettyAgain != *pretty) fail("the pretty text changed on a round trip", *pretty);

  const auto compact = toCompactJSONText(value);
  if (!compact) fail("a decoded value does not write compactly", compact.error());
  const auto fromCompact = decodeJSONText<T>(*compact);
  if (!fromCompact) fail("the compact text does not decode", fromCompact.error().description());
  // Compact and pretty texts differ, so the compact one is compared by the pretty text of its
  // decoded value.
  if (toJSONText(*fromCompact).value() != *pretty) fail("the compact text decodes to another value", *compact);

  // Only types that define == are compared for equality.
  if constexpr (std::equality_comparable<T>) {
    if (!(*again == value)) fail("a round trip gave an unequal record", *pretty);
  }
  if constexpr (detail::WireRecord<T>) {
    if (!Utf8::isValid(debugText(value))) fail("debug text is not valid UTF-8", *pretty);
  }
}

// Decodes `text` as T; what decodes goes through checkRoundTrip.
template <WireValue T>
void decodeAndCheck(std::string_view text) {
  const auto decoded = decodeJSONText<T>(text);
  if (!decoded) {
    // A rejected input is acceptable; only its description must be valid UTF-8.
    if (!Utf8::isValid(decoded.error().description())) fail("a failure description is not valid UTF-8", "");
    return;
  }
  checkRoundTrip(*decoded);
}

}  // namespace tzsdk::fuzz
