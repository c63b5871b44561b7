#pragma once

#include <chrono>
#include <functional>

namespace tzsdk::dispatch {

using Duration = std::chrono::steady_clock::duration;
using TimePoint = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

// The time source of the main queue and of serial queues. Timers follow `now()`; calendar
// stamps (request timestamps, poll start times) follow `wallNow()`. A manual clock moves both
// together, so tests can run five minutes of timers without waiting five minutes.
class Clock {
 public:
  virtual ~Clock() = default;

  virtual TimePoint now() const = 0;
  virtual WallTime wallNow() const = 0;

  // A manual clock only moves when told; queues then wait for its advance instead of real time.
  virtual bool isManual() const = 0;

  // Called whenever a manual clock moves; real clocks never call it. Returns an id for unsubscribe.
  virtual int subscribe(std::function<void()> onAdvance) = 0;
  virtual void unsubscribe(int id) = 0;
};

// Whole milliseconds since 1970 of a wall time, truncated.
inline std::int64_t millisecondsSince1970(WallTime t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

}  // namespace tzsdk::dispatch
