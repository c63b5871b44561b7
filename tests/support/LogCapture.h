#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "src/log/OrvLog.h"

namespace tzsdk::test {

// Turns logging on for one test and records every line submitted, with its level, in order.
// Lines are seen synchronously, so assertions need no flush.
class LogCapture {
 public:
  struct Line {
    OrvLogLevel level;
    std::string text;
    bool operator==(const Line&) const = default;
  };

  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Line> lines() const;
  std::vector<std::string> texts() const;
  bool contains(OrvLogLevel level, const std::string& text) const;
  bool containsText(const std::string& text) const;
  std::size_t count(const std::string& text) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

}  // namespace tzsdk::test
