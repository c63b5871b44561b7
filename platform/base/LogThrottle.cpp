#include "platform/base/LogThrottle.h"

#include "platform/dispatch/MainQueue.h"

namespace tzsdk {

LogThrottle::LogThrottle(std::string subject, Write write, Limits limits)
    : subject_(std::move(subject)), write_(std::move(write)), limits_(limits) {}

bool LogThrottle::admit() {
  const auto now = dispatch::MainQueue::shared().now();
  if (!windowStart_ || now - *windowStart_ >= limits_.interval) {
    flush();
    windowStart_ = now;
  }
  if (written_ < limits_.burst) {
    ++written_;
    return true;
  }
  ++heldBack_;
  return false;
}

void LogThrottle::flush() {
  if (heldBack_ > 0) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limits_.interval).count();
    write_(subject_ + ": " + std::to_string(heldBack_) + " more in " + std::to_string(seconds) +
           " s, not logged one by one");
  }
  windowStart_.reset();
  written_ = 0;
  heldBack_ = 0;
}

}  // namespace tzsdk
