#pragma once

#include <memory>

#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/SystemClock.h"

namespace tzsdk::test {

// Puts the shared main queue on a manual clock for one test, with no leftover work, and puts
// it back afterwards.
class ManualClockScope {
 public:
  ManualClockScope() : clock_(std::make_shared<dispatch::ManualClock>()) {
    queue().discardPendingWork();
    queue().setClock(clock_);
  }
  ~ManualClockScope() {
    queue().discardPendingWork();
    queue().setClock(dispatch::SystemClock::shared());
  }
  ManualClockScope(const ManualClockScope&) = delete;
  ManualClockScope& operator=(const ManualClockScope&) = delete;

  static dispatch::MainQueue& queue() { return dispatch::MainQueue::shared(); }
  dispatch::ManualClock& clock() { return *clock_; }
  const std::shared_ptr<dispatch::ManualClock>& sharedClock() const { return clock_; }
  void fastForward(dispatch::Duration by) { queue().fastForward(by); }

 private:
  std::shared_ptr<dispatch::ManualClock> clock_;
};

}  // namespace tzsdk::test
