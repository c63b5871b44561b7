#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/dispatch/Clock.h"

namespace tzsdk::dispatch {

// A timer scheduled on a queue. It keeps its tick (and whatever the tick captures) alive until
// it is invalidated, like a run-loop timer keeps its target.
class RepeatingTimer {
 public:
  using Tick = std::function<void()>;

  RepeatingTimer(Duration interval, Tick tick);

  RepeatingTimer(const RepeatingTimer&) = delete;
  RepeatingTimer& operator=(const RepeatingTimer&) = delete;

  // Stops the timer for good and releases its tick. Safe from any thread and from inside a tick.
  void invalidate();
  bool isValid() const { return valid_.load(); }
  Duration interval() const { return interval_; }

  // Runs one tick if still valid; used by the queue that owns the schedule.
  void fire();

 private:
  const Duration interval_;
  std::atomic<bool> valid_{true};
  mutable std::mutex mutex_;
  std::shared_ptr<const Tick> tick_;
};

}  // namespace tzsdk::dispatch
