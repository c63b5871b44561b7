#include "platform/dispatch/RepeatingTimer.h"

namespace tzsdk::dispatch {

RepeatingTimer::RepeatingTimer(Duration interval, Tick tick)
    : interval_(interval), tick_(std::make_shared<const Tick>(std::move(tick))) {}

void RepeatingTimer::invalidate() {
  std::shared_ptr<const Tick> released;
  {
    std::lock_guard lock(mutex_);
    valid_.store(false);
    released = std::move(tick_);
  }
  // `released` is destroyed here, outside the lock: the tick's captures may do anything.
}

void RepeatingTimer::fire() {
  std::shared_ptr<const Tick> tick;
  {
    std::lock_guard lock(mutex_);
    if (!valid_.load()) return;
    tick = tick_;
  }
  if (tick && *tick) (*tick)();
}

}  // namespace tzsdk::dispatch
