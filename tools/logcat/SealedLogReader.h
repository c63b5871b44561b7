#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <string>

namespace tzsdk::tools {

// Opens the lines of sealed log files. A line that fails to decode or to authenticate is
// reported by number and never shown as text.
class SealedLogReader {
 public:
  explicit SealedLogReader(std::string key);

  struct Counts {
    std::size_t opened = 0;
    std::size_t failed = 0;
  };
  using PlainLine = std::function<void(std::size_t lineNumber, const std::string& plain)>;
  using FailedLine = std::function<void(std::size_t lineNumber)>;

  Counts read(std::istream& in, const PlainLine& onPlain, const FailedLine& onFailed) const;

 private:
  std::string key_;
};

}  // namespace tzsdk::tools
