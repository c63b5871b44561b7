#pragma once

#include <string>
#include <utility>

namespace tzsdk {

// Why a JSON text or value did not decode as a record: where (a path such as
// "$.data[0].companyId", "$" being the whole value) and what was expected and found there.
class DecodeError {
 public:
  DecodeError() = default;
  DecodeError(std::string path, std::string description)
      : path_(std::move(path)), description_(std::move(description)) {}

  const std::string& path() const { return path_; }
  // A full sentence naming the path, e.g. `at $.data[0].status: expected an integer, found
  // a string`.
  const std::string& description() const { return description_; }

 private:
  std::string path_;
  std::string description_;
};

}  // namespace tzsdk
