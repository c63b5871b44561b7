#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tzsdk::owt::protocol::detail {

// Reads the fields of a received JSON object. A missing key or null is absent; a required one
// absent, or a value of another type, is the reader's failure (the first one is kept, and
// every later read is absent). The object itself must outlive the reader.
class FieldReader {
 public:
  explicit FieldReader(const nlohmann::json& value);

  std::optional<std::string> string(const char* key, bool required = false);
  std::optional<double> number(const char* key, bool required = false);
  std::optional<bool> boolean(const char* key, bool required = false);
  const nlohmann::json* object(const char* key, bool required = false);
  const nlohmann::json* array(const char* key, bool required = false);

  bool ok() const { return failure_.empty(); }
  // A phrase: "\"id\" is missing", "\"media\" is not an object", "it is not an object".
  const std::string& failure() const { return failure_; }

 private:
  const nlohmann::json* find(const char* key, bool required);
  void fail(std::string why);

  const nlohmann::json& value_;
  std::string failure_;
};

}  // namespace tzsdk::owt::protocol::detail
