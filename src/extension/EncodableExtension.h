#pragma once

#include <optional>
#include <string>

#include "platform/base/Expected.h"
#include "src/extension/JsonTextWriter.h"
#include "src/http/model/RecordEncoder.h"

namespace tzsdk {

// The JSON text of an encodable value (a wire record, a list of them, an envelope) in the
// library's pretty form (see JsonTextWriter), or why it cannot be written (a text that is not
// valid UTF-8).
template <WireValue T>
Expected<std::string> toJSONText(const T& value) {
  return JsonTextWriter::pretty(RecordEncoder::encode(value));
}

// As toJSONText, absent when the value cannot be written.
template <WireValue T>
std::optional<std::string> toJSONString(const T& value) {
  auto text = toJSONText(value);
  if (!text) return std::nullopt;
  return std::move(text).value();
}

// The compact form, for HTTP bodies: {"a":"b","n":1}.
template <WireValue T>
Expected<std::string> toCompactJSONText(const T& value) {
  return JsonTextWriter::compact(RecordEncoder::encode(value));
}

}  // namespace tzsdk
