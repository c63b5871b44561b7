#pragma once

#include <atomic>
#include <map>
#include <mutex>

#include "platform/dispatch/Clock.h"

namespace tzsdk::dispatch {

// A clock that moves only when told. Tests hand it to the main queue and call
// `MainQueue::fastForward`, which steps it from timer to timer.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(WallTime wallStart = std::chrono::system_clock::now());

  TimePoint now() const override;
  WallTime wallNow() const override;
  bool isManual() const override { return true; }
  int subscribe(std::function<void()> onAdvance) override;
  void unsubscribe(int id) override;

  // Moves the clock forward; a negative step is ignored, time never runs backwards.
  void advance(Duration by);
  void advanceTo(TimePoint t);

 private:
  void notify();

  const WallTime wallStart_;
  const TimePoint monotonicStart_;
  std::atomic<Duration::rep> elapsed_{0};

  std::mutex observersMutex_;
  std::map<int, std::function<void()>> observers_;
  int nextObserverId_ = 1;
};

}  // namespace tzsdk::dispatch
