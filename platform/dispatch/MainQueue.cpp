#include "platform/dispatch/MainQueue.h"

#include <utility>

#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/SystemClock.h"

namespace tzsdk::dispatch {

struct MainQueue::WakeState {
  std::mutex mutex;
  std::condition_variable cv;
};

MainQueue& MainQueue::shared() {
  // Never destroyed: work posted from other threads during process exit must not touch a
  // destroyed queue.
  static MainQueue* const instance = new MainQueue();
  return *instance;
}

MainQueue::MainQueue() : wake_(std::make_shared<WakeState>()), clock_(SystemClock::shared()) {}

MainQueue::~MainQueue() { setClock(SystemClock::shared()); }

void MainQueue::post(Task task) {
  {
    std::lock_guard lock(wake_->mutex);
    ready_.push_back(Scheduled{std::move(task), nullptr, nullptr, 0});
  }
  wake_->cv.notify_all();
}

void MainQueue::postAfter(Duration delay, Task task) {
  {
    std::lock_guard lock(wake_->mutex);
    timed_.emplace(clock_->now() + delay, Scheduled{std::move(task), nullptr, nullptr, 0});
  }
  wake_->cv.notify_all();
}

std::shared_ptr<RepeatingTimer> MainQueue::scheduleRepeating(Duration interval,
                                                             RepeatingTimer::Tick tick) {
  auto timer = std::make_shared<RepeatingTimer>(interval, std::move(tick));
  {
    std::lock_guard lock(wake_->mutex);
    timed_.emplace(clock_->now() + interval, Scheduled{nullptr, timer, nullptr, 0});
  }
  wake_->cv.notify_all();
  return timer;
}

void MainQueue::arm(const std::shared_ptr<OneShotTimer::State>& timer, Duration delay) {
  {
    std::lock_guard lock(wake_->mutex);
    unschedule(*timer);
    const auto due = clock_->now() + delay;
    timer->due = due;
    timed_.emplace(due, Scheduled{nullptr, nullptr, timer, timer->generation});
  }
  wake_->cv.notify_all();
}

void MainQueue::cancel(const std::shared_ptr<OneShotTimer::State>& timer) {
  std::lock_guard lock(wake_->mutex);
  unschedule(*timer);
}

bool MainQueue::isArmed(const OneShotTimer::State& timer) const {
  std::lock_guard lock(wake_->mutex);
  return timer.due.has_value();
}

void MainQueue::unschedule(OneShotTimer::State& timer) {
  ++timer.generation;  // also voids a run already promoted to the ready list
  if (!timer.due) return;
  const auto [first, last] = timed_.equal_range(*timer.due);
  for (auto it = first; it != last; ++it) {
    if (it->second.once.get() == &timer) {
      timed_.erase(it);
      break;
    }
  }
  timer.due.reset();
}

void MainQueue::promoteDue(TimePoint now) {
  while (!timed_.empty() && timed_.begin()->first <= now) {
    auto node = timed_.extract(timed_.begin());
    Scheduled& entry = node.mapped();
    if (entry.once) entry.once->due.reset();  // it fires: no longer in the schedule
    if (entry.timer) {
      if (!entry.timer->isValid()) continue;
      // Reschedule before firing, on the timer's own grid, skipping ticks already missed.
      TimePoint next = node.key() + entry.timer->interval();
      while (next <= now) next += entry.timer->interval();
      timed_.emplace(next, Scheduled{nullptr, entry.timer, nullptr, 0});
    }
    ready_.push_back(std::move(entry));
  }
}

bool MainQueue::runOne(std::unique_lock<std::mutex>& lock) {
  promoteDue(clock_->now());
  if (ready_.empty()) return false;
  Scheduled entry = std::move(ready_.front());
  ready_.pop_front();
  const bool voided = entry.once && entry.once->generation != entry.generation;
  lock.unlock();
  if (entry.timer) {
    entry.timer->fire();
  } else if (entry.once) {
    if (!voided && entry.once->task) entry.once->task();
  } else if (entry.task) {
    entry.task();
  }
  entry = {};  // captures die before the lock is taken again
  lock.lock();
  return true;
}

void MainQueue::waitForWork(std::unique_lock<std::mutex>& lock,
                            std::chrono::steady_clock::time_point realDeadline) {
  auto deadline = realDeadline;
  if (!clock_->isManual() && !timed_.empty()) {
    deadline = std::min(deadline, timed_.begin()->first);
  }
  wake_->cv.wait_until(lock, deadline);
}

void MainQueue::becomeMainThread() { mainThread_ = std::this_thread::get_id(); }

void MainQueue::run() {
  std::unique_lock lock(wake_->mutex);
  becomeMainThread();
  stopRequested_ = false;
  while (!stopRequested_) {
    if (!runOne(lock)) waitForWork(lock, std::chrono::steady_clock::time_point::max());
  }
  stopRequested_ = false;
}

void MainQueue::stop() {
  {
    std::lock_guard lock(wake_->mutex);
    stopRequested_ = true;
  }
  wake_->cv.notify_all();
}

bool MainQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds realTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + realTimeout;
  std::unique_lock lock(wake_->mutex);
  becomeMainThread();
  while (true) {
    lock.unlock();
    const bool finished = done();
    lock.lock();
    if (finished) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // Short waits: `done` may also turn on state that other threads change without posting.
    if (!runOne(lock)) waitForWork(lock, std::min(deadline, now + std::chrono::milliseconds(20)));
  }
}

std::size_t MainQueue::runPending() {
  std::unique_lock lock(wake_->mutex);
  becomeMainThread();
  std::size_t count = 0;
  while (runOne(lock)) ++count;
  return count;
}

void MainQueue::fastForward(Duration by) {
  const auto manual = std::dynamic_pointer_cast<ManualClock>(clock());
  if (!manual) return;
  const TimePoint target = manual->now() + by;
  runPending();
  while (true) {
    TimePoint next;
    {
      std::lock_guard lock(wake_->mutex);
      if (timed_.empty() || timed_.begin()->first > target) break;
      next = timed_.begin()->first;
    }
    manual->advanceTo(next);
    runPending();
  }
  manual->advanceTo(target);
  runPending();
}

void MainQueue::setClock(std::shared_ptr<Clock> clock) {
  std::shared_ptr<Clock> old;
  int oldSubscription = 0;
  {
    std::lock_guard lock(wake_->mutex);
    old = std::exchange(clock_, clock);
    oldSubscription = std::exchange(clockSubscription_, 0);
  }
  if (old) old->unsubscribe(oldSubscription);
  const std::weak_ptr<WakeState> wake = wake_;
  const int id = clock->subscribe([wake] {
    if (const auto state = wake.lock()) {
      // Taking the lock orders the advance before any waiter's next look at the clock.
      { std::lock_guard lock(state->mutex); }
      state->cv.notify_all();
    }
  });
  std::lock_guard lock(wake_->mutex);
  clockSubscription_ = id;
}

std::shared_ptr<Clock> MainQueue::clock() const {
  std::lock_guard lock(wake_->mutex);
  return clock_;
}

bool MainQueue::isMainThread() const {
  std::lock_guard lock(wake_->mutex);
  return mainThread_ == std::this_thread::get_id();
}

std::size_t MainQueue::scheduledTimerCount() const {
  std::lock_guard lock(wake_->mutex);
  std::size_t count = 0;
  for (const auto& [due, entry] : timed_) {
    if (entry.timer && entry.timer->isValid()) ++count;
  }
  return count;
}

std::size_t MainQueue::armedTimerCount() const {
  std::lock_guard lock(wake_->mutex);
  std::size_t count = 0;
  for (const auto& [due, entry] : timed_) count += entry.once != nullptr;
  return count;
}

std::size_t MainQueue::timedWorkCount() const {
  std::lock_guard lock(wake_->mutex);
  return timed_.size();
}

void MainQueue::discardPendingWork() {
  std::deque<Scheduled> ready;
  std::multimap<TimePoint, Scheduled> timed;
  {
    std::lock_guard lock(wake_->mutex);
    ready.swap(ready_);
    timed.swap(timed_);
    for (auto& [due, entry] : timed) {
      if (entry.once) {
        entry.once->due.reset();
        ++entry.once->generation;
      }
    }
  }
  for (auto& [due, entry] : timed) {
    if (entry.timer) entry.timer->invalidate();
  }
}

OneShotTimer::OneShotTimer(Task task) : OneShotTimer(MainQueue::shared(), std::move(task)) {}

OneShotTimer::OneShotTimer(MainQueue& queue, Task task)
    : queue_(queue), state_(std::make_shared<State>(std::move(task))) {}

OneShotTimer::~OneShotTimer() { cancel(); }

void OneShotTimer::arm(Duration delay) { queue_.arm(state_, delay); }

void OneShotTimer::cancel() { queue_.cancel(state_); }

bool OneShotTimer::isArmed() const { return queue_.isArmed(*state_); }

}  // namespace tzsdk::dispatch
