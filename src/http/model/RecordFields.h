#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace tzsdk::detail {

// Describes one wire record to the shared codec, debug text and hash. Every record
// specialises it with
//   static constexpr std::string_view name = "OrvResource";   (or static std::string typeName())
//   static constexpr auto fields = std::tuple{field("resourceId", &OrvResource::resourceId), ...};
// listing the fields in declaration order, each under its JSON key. A member of type
// std::optional is an optional field; every other member is required. Records whose
// construction is private also give `static T make()`; a public record that keeps its fields
// behind a pointer gives `using Representation = ...` with `wrap` and `unwrap` instead.
template <typename T>
struct RecordFields {};

template <typename Record, typename Member>
struct Field {
  std::string_view key;
  Member Record::*member;
};

template <typename Record, typename Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member) {
  return {key, member};
}

template <typename T>
concept FieldRecord = requires { RecordFields<T>::fields; };

template <typename T>
concept RepresentedRecord = requires { typename RecordFields<T>::Representation; };

template <typename T>
concept WireRecord = FieldRecord<T> || RepresentedRecord<T>;

// What a field may hold: text, a 64-bit signed integer, a truth value, a record, or a list of
// any of these.
template <typename T>
inline constexpr bool isWireValue = std::is_same_v<T, std::string> ||
                                    std::is_same_v<T, std::int64_t> || std::is_same_v<T, bool> ||
                                    WireRecord<T>;
template <typename T>
inline constexpr bool isWireValue<std::vector<T>> = isWireValue<T>;

// A record with all fields at their defaults, ready to be filled by the decoder.
template <typename T>
T emptyValue() {
  if constexpr (requires { RecordFields<T>::make(); }) {
    return RecordFields<T>::make();
  } else {
    return T{};
  }
}

template <FieldRecord T>
std::string recordTypeName() {
  if constexpr (requires { RecordFields<T>::name; }) {
    return std::string(RecordFields<T>::name);
  } else {
    return RecordFields<T>::typeName();
  }
}

// The type's name as debug text shows it: "String", "Int", "Bool", "Array<...>", a record's
// own name.
template <typename T>
std::string debugTypeName() {
  if constexpr (std::is_same_v<T, std::string>) {
    return "String";
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return "Int";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "Bool";
  } else if constexpr (RepresentedRecord<T>) {
    return debugTypeName<typename RecordFields<T>::Representation>();
  } else if constexpr (FieldRecord<T>) {
    return recordTypeName<T>();
  } else {
    return "Array<" + debugTypeName<typename T::value_type>() + ">";
  }
}

}  // namespace tzsdk::detail

namespace tzsdk {

// A value the record codec can decode, encode, describe and hash.
template <typename T>
concept WireValue = detail::isWireValue<T>;

}  // namespace tzsdk
