#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/dispatch/Clock.h"

namespace tzsdk::dispatch {

class MainQueue;

// A deadline on the main queue that can be moved and taken back: its task runs once per arming,
// when the deadline comes. However often it is armed, it holds at most one place in the queue's
// schedule, and `cancel` (or letting go of the timer) gives that place back at once; work that
// `MainQueue::postAfter` schedules stays until it is due, whatever it finds then.
//
// Safe from any thread. Armed again or cancelled on the main queue, it never runs for an
// earlier arming; from another thread, a run that has just started may still finish.
class OneShotTimer {
 public:
  using Task = std::function<void()>;

  // `queue` outlives the timer (the shared queue always does).
  explicit OneShotTimer(Task task);
  OneShotTimer(MainQueue& queue, Task task);
  ~OneShotTimer();  // cancels
  OneShotTimer(const OneShotTimer&) = delete;
  OneShotTimer& operator=(const OneShotTimer&) = delete;

  // The task runs `delay` from now on the queue's clock, instead of when it was due before.
  void arm(Duration delay);
  void cancel();
  bool isArmed() const;

  // What the queue's schedule holds of a timer; the queue's lock guards `due` and `generation`.
  struct State {
    explicit State(Task t) : task(std::move(t)) {}
    const Task task;
    std::optional<TimePoint> due;  // armed: its place in the schedule
    std::uint64_t generation = 0;  // counts armings and cancels: an older place is void
  };

 private:
  MainQueue& queue_;
  const std::shared_ptr<State> state_;
};

}  // namespace tzsdk::dispatch
