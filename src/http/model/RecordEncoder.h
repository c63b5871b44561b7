#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/http/model/RecordFields.h"

namespace tzsdk {

// Writes a wire record as a JSON value whose members keep declaration order: every required
// field, and an optional field only when present (an absent one writes no key, never null).
// A present record whose fields are all absent writes an empty object, an empty list an
// empty array. Nothing else is written.
class RecordEncoder {
 public:
  RecordEncoder() = delete;

  static nlohmann::ordered_json encode(const std::string& value) { return value; }
  static nlohmann::ordered_json encode(std::int64_t value) { return value; }
  static nlohmann::ordered_json encode(bool value) { return value; }

  template <WireValue T>
  static nlohmann::ordered_json encode(const std::vector<T>& list) {
    auto array = nlohmann::ordered_json::array();
    for (const auto& element : list) array.push_back(encode(element));
    return array;
  }

  template <detail::WireRecord T>
  static nlohmann::ordered_json encode(const T& record) {
    if constexpr (detail::RepresentedRecord<T>) {
      return encode(detail::RecordFields<T>::unwrap(record));
    } else {
      auto object = nlohmann::ordered_json::object();
      std::apply([&](const auto&... fields) { (put(object, fields.key, record.*(fields.member)), ...); },
                 detail::RecordFields<T>::fields);
      return object;
    }
  }

 private:
  template <typename T>
  static void put(nlohmann::ordered_json& object, std::string_view key, const T& value) {
    object[std::string(key)] = encode(value);
  }

  template <typename T>
  static void put(nlohmann::ordered_json& object, std::string_view key, const std::optional<T>& value) {
    if (value.has_value()) put(object, key, *value);
  }
};

}  // namespace tzsdk
