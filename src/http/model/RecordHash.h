/*
 * Computes a size_t hash for each wire value by overload. Strings and 64-bit integers use
 * std::hash, while bools and absent optionals use fixed constants. Optionals, lists and field
 * records fold their parts through combine, so a record's hash follows its fields in the order
 * RecordFields lists them; a represented record hashes its unwrapped representation.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "src/http/model/RecordFields.h"

namespace tzsdk {

// Hashes a wire record over its fields in declaration order, nested records included,
// consistently with field-by-field equality (an absent optional hashes unlike any value).
class RecordHash {
 public:
  RecordHash() = delete;

  static std::size_t of(const std::string& value) { return std::hash<std::string>{}(value); }
  static std::size_t of(std::int64_t value) { return std::hash<std::int64_t>{}(value); }
  static std::size_t of(bool value) { return value ? 0x9e3779b9u : 0x7f4a7c15u; }

  template <typename T>
  static std::size_t of(const std::optional<T>& value) {
    // A present value is combined with the marker 0x51, so its hash is not simply the bare value's
    // hash.
    return value.has_value() ? combine(0x51u, of(*value)) : 0x2545f491u;
  }

  template <typename T>
  static std::size_t of(const std::vector<T>& list) {
    // Seeding with the size brings the element count into the result; an empty list hashes to 0.
    std::size_t seed = list.size();
    for (const auto& element : list) seed = combine(seed, of(element));
    return seed;
  }

  template <detail::WireRecord T>
  static std::size_t of(const T& record) {
    if constexpr (detail::RepresentedRecord<T>) {
      return of(detail::RecordFields<T>::unwrap(record));
    } else {
      std::size_t seed = 0;
      std::apply([&](const auto&... fields) { ((seed = combine(seed, of(record.*(fields.member)))), ...); },
                 detail::RecordFields<T>::fields);
      return seed;
    }
  }

 private:
  static std::size_t combine(std::size_t seed, std::size_t value) {
    // The shifted seed makes the result depend on the order of calls, so swapping two fields'
    // values generally changes a record's hash.
    return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
  }
};

}  // namespace tzsdk
