#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/DiagnosticLog.h"

namespace tzsdk::test {

// Records every line written to the platform's diagnostic log for one test, and puts the
// previous sink back afterwards.
class DiagnosticCapture {
 public:
  struct Line {
    DiagnosticLog::Level level;
    std::string text;
  };

  DiagnosticCapture()
      : previous_(DiagnosticLog::setSink([this](DiagnosticLog::Level level, std::string_view text) {
          std::lock_guard lock(mutex_);
          lines_.push_back({level, std::string(text)});
        })) {}
  ~DiagnosticCapture() { DiagnosticLog::setSink(std::move(previous_)); }
  DiagnosticCapture(const DiagnosticCapture&) = delete;
  DiagnosticCapture& operator=(const DiagnosticCapture&) = delete;

  std::vector<Line> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }
  // Lines of `level` that contain `part`.
  std::size_t count(DiagnosticLog::Level level, std::string_view part) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& line : lines_) n += line.level == level && line.text.find(part) != std::string::npos;
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
  DiagnosticLog::Sink previous_;
};

}  // namespace tzsdk::test
