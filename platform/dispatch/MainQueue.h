#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/OneShotTimer.h"
#include "platform/dispatch/RepeatingTimer.h"

namespace tzsdk::dispatch {

using Task = std::function<void()>;

// The application's main queue. The application drives it from its main thread (`run()` for a
// program, `runUntil` / `fastForward` in tests); every completion, event, timer tick and draw
// call of the library runs here. Work may be posted from any thread.
class MainQueue {
 public:
  static MainQueue& shared();

  MainQueue();
  ~MainQueue();
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  void post(Task task);
  // Runs `task` once `delay` has passed; it cannot be taken back (a `OneShotTimer` can).
  void postAfter(Duration delay, Task task);
  // First tick one interval from now, then one per interval; a late tick does not queue up
  // the ticks it missed.
  std::shared_ptr<RepeatingTimer> scheduleRepeating(Duration interval, RepeatingTimer::Tick tick);

  // Runs until `stop()`.
  void run();
  void stop();
  // Runs until `done()` holds; gives up after `realTimeout` of real time. Returns `done()`.
  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds realTimeout = std::chrono::seconds(30));
  // Runs everything that is ready now, due timers included, without waiting. Returns the count.
  std::size_t runPending();
  // Manual clock only: moves time forward by `by`, stepping to each timer on the way so
  // that every tick sees its own time.
  void fastForward(Duration by);

  void setClock(std::shared_ptr<Clock> clock);
  std::shared_ptr<Clock> clock() const;
  TimePoint now() const { return clock()->now(); }
  WallTime wallNow() const { return clock()->wallNow(); }

  // True on the thread that drives the queue (the last one to run it).
  bool isMainThread() const;

  // Valid repeating timers still scheduled; what a clean shutdown must bring to zero.
  std::size_t scheduledTimerCount() const;
  // One-shot timers armed: deadlines, each of which ends on its own once due.
  std::size_t armedTimerCount() const;
  // Every place in the schedule: delayed work not yet due, armed timers, and invalidated
  // repeating timers until their next tick would have been due. What delayed work holds.
  std::size_t timedWorkCount() const;
  // Drops queued work and timers without running them (test isolation).
  void discardPendingWork();

 private:
  friend class OneShotTimer;

  struct Scheduled {
    Task task;                                  // one-shot work
    std::shared_ptr<RepeatingTimer> timer;      // or a repeating timer
    std::shared_ptr<OneShotTimer::State> once;  // or an armed one-shot timer,
    std::uint64_t generation = 0;               // for this arming of it
  };
  struct WakeState;

  bool runOne(std::unique_lock<std::mutex>& lock);
  void promoteDue(TimePoint now);
  void waitForWork(std::unique_lock<std::mutex>& lock,
                   std::chrono::steady_clock::time_point realDeadline);
  void becomeMainThread();
  void arm(const std::shared_ptr<OneShotTimer::State>& timer, Duration delay);
  void cancel(const std::shared_ptr<OneShotTimer::State>& timer);
  bool isArmed(const OneShotTimer::State& timer) const;
  void unschedule(OneShotTimer::State& timer);  // the lock held

  // Shared with the clock's advance callback, which may outlive a queue made in a test.
  std::shared_ptr<WakeState> wake_;
  std::deque<Scheduled> ready_;
  std::multimap<TimePoint, Scheduled> timed_;
  std::shared_ptr<Clock> clock_;
  int clockSubscription_ = 0;
  bool stopRequested_ = false;
  std::thread::id mainThread_;
};

}  // namespace tzsdk::dispatch
