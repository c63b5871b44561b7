#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Expected.h"
#include "src/http/model/DecodeError.h"
#include "src/http/model/RecordFields.h"

namespace tzsdk {

// Strict decoding of wire records from a JSON value, shared by every record:
// - a record must be a JSON object; its fields are read in declaration order, each under its
//   own key (case kept); keys no field names are ignored;
// - a required field needs its key present with a value of its JSON type: missing, null or
//   another type fails;
// - an optional field is absent when its key is missing or null, and otherwise must have its
//   JSON type;
// - text takes only a string, a truth value only true or false, an integer any JSON number
//   whose value is whole and within the signed 64-bit range, however written (2, 2.0 and 2e0
//   alike; 2.5, "2" and 1e19 fail). A number with a fraction or an exponent is read as a
//   double, so past 2^53 it is taken at a double's precision;
// - a list must be an array whose every element decodes (a null element fails);
// - the first failure fails the whole value: no partly decoded record is returned.
class RecordDecoder {
 public:
  template <WireValue T>
  static Expected<T, DecodeError> decode(const nlohmann::json& value) {
    RecordDecoder decoder;
    T out = detail::emptyValue<T>();
    if (!decoder.read(value, out)) return unexpected(std::move(decoder.error_));
    return out;
  }

 private:
  using Object = nlohmann::json::object_t;

  RecordDecoder() = default;

  bool read(const nlohmann::json& value, std::string& out);
  bool read(const nlohmann::json& value, std::int64_t& out);
  bool read(const nlohmann::json& value, bool& out);

  template <typename T>
  bool read(const nlohmann::json& value, std::vector<T>& out) {
    if (!value.is_array()) return mismatch(expectedKind<std::vector<T>>(), value);
    const auto& elements = value.get_ref<const nlohmann::json::array_t&>();
    out.clear();
    out.reserve(elements.size());
    for (std::size_t index = 0; index < elements.size(); ++index) {
      const std::size_t pathLength = enterIndex(index);
      T element = detail::emptyValue<T>();
      if (!read(elements[index], element)) return false;
      out.push_back(std::move(element));
      path_.resize(pathLength);
    }
    return true;
  }

  template <detail::WireRecord T>
  bool read(const nlohmann::json& value, T& out) {
    if constexpr (detail::RepresentedRecord<T>) {
      auto fields = detail::emptyValue<typename detail::RecordFields<T>::Representation>();
      if (!read(value, fields)) return false;
      out = detail::RecordFields<T>::wrap(std::move(fields));
      return true;
    } else {
      if (!value.is_object()) return mismatch(expectedKind<T>(), value);
      const auto& object = value.get_ref<const Object&>();
      return std::apply(
          [&](const auto&... fields) { return (readField(object, fields.key, out.*(fields.member)) && ...); },
          detail::RecordFields<T>::fields);
    }
  }

  template <typename T>
  bool readField(const Object& object, std::string_view key, T& out) {
    const auto found = object.find(key);
    if (found == object.end()) return missing(key, expectedKind<T>());
    const std::size_t pathLength = enterKey(key);
    if (!read(found->second, out)) return false;
    path_.resize(pathLength);
    return true;
  }

  template <typename T>
  bool readField(const Object& object, std::string_view key, std::optional<T>& out) {
    const auto found = object.find(key);
    if (found == object.end() || found->second.is_null()) {
      out.reset();
      return true;
    }
    const std::size_t pathLength = enterKey(key);
    T value = detail::emptyValue<T>();
    if (!read(found->second, value)) return false;
    out = std::move(value);
    path_.resize(pathLength);
    return true;
  }

  template <typename T>
  static std::string expectedKind() {
    if constexpr (std::is_same_v<T, std::string>) {
      return "a string";
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
      return "an integer";
    } else if constexpr (std::is_same_v<T, bool>) {
      return "true or false";
    } else if constexpr (detail::WireRecord<T>) {
      return "an object (" + detail::debugTypeName<T>() + ")";
    } else {
      return "an array (" + detail::debugTypeName<T>() + ")";
    }
  }

  std::size_t enterKey(std::string_view key);
  std::size_t enterIndex(std::size_t index);
  bool mismatch(const std::string& expected, const nlohmann::json& found);
  bool missing(std::string_view key, const std::string& expected);

  std::string path_ = "$";
  DecodeError error_;
};

}  // namespace tzsdk
