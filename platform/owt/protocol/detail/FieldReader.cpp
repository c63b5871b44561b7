/*
 * Provides typed, failure-tracking reads of a JSON object's fields. Every accessor goes through
 * find, which returns nothing once the reader has failed and records a missing required key. Each
 * accessor then checks the type and records a mismatch. Only the first failure is kept, so a
 * caller can make several reads and check ok() once.
 */
#include "platform/owt/protocol/detail/FieldReader.h"

namespace tzsdk::owt::protocol::detail {

FieldReader::FieldReader(const nlohmann::json& value) : value_(value) {
  // A non-object fails at once, so every later read returns nothing.
  if (!value_.is_object()) fail("it is not an object");
}

void FieldReader::fail(std::string why) {
  if (failure_.empty()) failure_ = std::move(why);
}

const nlohmann::json* FieldReader::find(const char* key, bool required) {
  if (!ok()) return nullptr;
  const auto it = value_.find(key);
  // A null value counts as missing, for required and optional keys alike.
  if (it == value_.end() || it->is_null()) {
    if (required) fail("\"" + std::string(key) + "\" is missing");
    return nullptr;
  }
  return &*it;
}

std::optional<std::string> FieldReader::string(const char* key, bool required) {
  const auto* field = find(key, required);
  if (!field) return std::nullopt;
  if (!field->is_string()) {
    fail("\"" + std::string(key) + "\" is not a text");
    return std::nullopt;
  }
  return field->get<std::string>();
}

std::optional<double> FieldReader::number(const char* key, bool required) {
  const auto* field = find(key, required);
  if (!field) return std::nullopt;
  if (!field->is_number()) {
    fail("\"" + std::string(key) + "\" is not a number");
    return std::nullopt;
  }
  // Any JSON number, integer or floating, is returned as a double.
  return field->get<double>();
}

std::optional<bool> FieldReader::boolean(const char* key, bool required) {
  const auto* field = find(key, required);
  if (!field) return std::nullopt;
  if (!field->is_boolean()) {
    fail("\"" + std::string(key) + "\" is not true or false");
    return std::nullopt;
  }
  return field->get<bool>();
}

const nlohmann::json* FieldReader::object(const char* key, bool required) {
  const auto* field = find(key, required);
  // An absent key returns null without failing unless it is required; a present key of another
  // type fails.
  if (field && !field->is_object()) {
    fail("\"" + std::string(key) + "\" is not an object");
    return nullptr;
  }
  return field;
}

const nlohmann::json* FieldReader::array(const char* key, bool required) {
  const auto* field = find(key, required);
  if (field && !field->is_array()) {
    fail("\"" + std::string(key) + "\" is not a list");
    return nullptr;
  }
  return field;
}

}  // namespace tzsdk::owt::protocol::detail
