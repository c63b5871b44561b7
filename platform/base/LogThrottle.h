#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/dispatch/Clock.h"

namespace tzsdk {

// Keeps a flood of like lines (frames dropped, malformed or of an unknown kind) out of a log,
// whatever a server sends: in each interval the first `burst` lines are written as they come,
// the rest only counted. The count goes out as one line, "<subject>: N more in 10 s, not logged
// one by one", ahead of the first line of a later interval, or at `flush()`. So one connection
// writes at most burst + 1 such lines an interval. Intervals follow the main queue's clock.
//
// One thread at a time, like the connection that owns it.
class LogThrottle {
 public:
  struct Limits {
    std::size_t burst = 10;
    dispatch::Duration interval = std::chrono::seconds(10);
  };
  using Write = std::function<void(const std::string& line)>;

  LogThrottle(std::string subject, Write write, Limits limits);
  LogThrottle(std::string subject, Write write) : LogThrottle(std::move(subject), std::move(write), Limits{}) {}

  // Writes the line `makeLine()` builds, or counts it once this interval had its burst (then
  // the line is not even built).
  template <class MakeLine>
  void write(MakeLine&& makeLine) {
    if (admit()) write_(makeLine());
  }
  // For a line written elsewhere (another level, another log): true when it may be written
  // now; false when it is only counted.
  bool admit();
  // Writes the count held back, if any, and starts afresh (at the end of a connection).
  void flush();
  std::size_t heldBack() const { return heldBack_; }

 private:
  const std::string subject_;
  const Write write_;
  const Limits limits_;
  std::optional<dispatch::TimePoint> windowStart_;
  std::size_t written_ = 0;
  std::size_t heldBack_ = 0;
};

}  // namespace tzsdk
