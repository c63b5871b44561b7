/*
 * Keeps simulated time as a count of elapsed ticks added to two start instants taken at
 * construction, so the monotonic and wall readings move together, and after each forward step
 * calls every subscribed observer.
 */
#include "platform/dispatch/ManualClock.h"

#include <vector>

namespace tzsdk::dispatch {

ManualClock::ManualClock(WallTime wallStart)
    : wallStart_(wallStart), monotonicStart_(std::chrono::steady_clock::now()) {}

TimePoint ManualClock::now() const { return monotonicStart_ + Duration(elapsed_.load()); }

WallTime ManualClock::wallNow() const {
  return wallStart_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                          Duration(elapsed_.load()));
}

int ManualClock::subscribe(std::function<void()> onAdvance) {
  std::lock_guard lock(observersMutex_);
  const int id = nextObserverId_++;
  observers_.emplace(id, std::move(onAdvance));
  return id;
}

void ManualClock::unsubscribe(int id) {
  std::lock_guard lock(observersMutex_);
  observers_.erase(id);
}

void ManualClock::advance(Duration by) {
  if (by <= Duration::zero()) return;
  elapsed_.fetch_add(by.count());
  notify();
}

// A target already passed gives a negative step, which `advance` ignores: at 5 s, `advanceTo` 3 s
// leaves the clock at 5 s.
void ManualClock::advanceTo(TimePoint t) { advance(t - now()); }

void ManualClock::notify() {
  // Observers are copied under the lock and called after it is released, so one may subscribe or
  // unsubscribe without deadlocking.
  std::vector<std::function<void()>> observers;
  {
    std::lock_guard lock(observersMutex_);
    for (const auto& [id, fn] : observers_) observers.push_back(fn);
  }
  for (const auto& fn : observers) fn();
}

}  // namespace tzsdk::dispatch
