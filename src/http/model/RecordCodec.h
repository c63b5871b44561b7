#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/base/Expected.h"
#include "src/extension/JsonTextReader.h"
#include "src/http/model/DecodeError.h"
#include "src/http/model/RecordDecoder.h"
#include "src/http/model/RecordEncoder.h"

namespace tzsdk {

// Decodes a wire record, a list of records or a reply envelope from a JSON value, by the
// strict rules of RecordDecoder.
template <WireValue T>
Expected<T, DecodeError> decodeJSON(const nlohmann::json& value) {
  return RecordDecoder::decode<T>(value);
}

// The same from the UTF-8 text of one JSON value (a frame, a reply body). Malformed text and
// text that is not valid UTF-8 fail at path "$".
template <WireValue T>
Expected<T, DecodeError> decodeJSONText(std::string_view text) {
  auto value = JsonTextReader::parse(text);
  if (!value) return unexpected(DecodeError("$", value.error()));
  return RecordDecoder::decode<T>(*value);
}

// The JSON value of a wire record, members in declaration order.
template <WireValue T>
nlohmann::ordered_json encodeJSON(const T& value) {
  return RecordEncoder::encode(value);
}

}  // namespace tzsdk
