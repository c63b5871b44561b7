/*
 * Runs each queue's work on a thread of its own: `post` and `postAt` add to a `State` shared with
 * that thread under its mutex and wake its condition variable, and the loop moves due timed work
 * into the ready deque, then runs one task at a time with the lock released. A process-wide
 * registry of weak `State` references lets an exit handler mark every live queue as exiting, drop
 * its pending work and wait for the task it is running. A clock subscription wakes the loop when a
 * manual clock advances, since the loop then waits without a deadline.
 */
#include "platform/dispatch/SerialQueue.h"

#include <pthread.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/dispatch/SystemClock.h"

namespace tzsdk::dispatch {

struct SerialQueue::State {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<Task> ready;
  std::multimap<TimePoint, Task> timed;
  std::shared_ptr<Clock> clock;
  int subscription = 0;
  bool stopping = false;
  bool exiting = false;              // the process exits: nothing more runs
  bool running = false;              // a task is running
  std::thread::id thread;            // set by the thread itself
};

// Every queue alive, for the exit.
struct SerialQueue::Registry {
  std::mutex mutex;
  std::vector<std::weak_ptr<State>> states;
  bool exiting = false;
};

// Never destroyed: queues come and go during the exit too.
SerialQueue::Registry& SerialQueue::registry() {
  static auto* const made = new Registry();
  return *made;
}

void SerialQueue::stopEveryQueue() {
  std::vector<std::shared_ptr<State>> live;
  {
    std::lock_guard lock(registry().mutex);
    registry().exiting = true;
    // Taking the list empties the registry; a queue made after this reads `exiting` in its
    // constructor instead.
    for (const auto& weak : std::exchange(registry().states, {})) {
      if (auto state = weak.lock()) live.push_back(std::move(state));
    }
  }
  for (const auto& state : live) {
    std::deque<Task> ready;
    std::multimap<TimePoint, Task> timed;
    std::unique_lock lock(state->mutex);
    state->exiting = true;
    ready.swap(state->ready);
    timed.swap(state->timed);
    state->cv.notify_all();
    // The task running now finishes first, unless the exit comes from it.
    if (state->thread != std::this_thread::get_id()) {
      // The loop notifies after each task while `exiting` is set, which is what ends this wait.
      state->cv.wait(lock, [&] { return !state->running; });
    }
    lock.unlock();
    // Dropped outside the lock: what the tasks hold may post elsewhere as it goes (refused).
  }
}

SerialQueue::SerialQueue(std::string name, std::shared_ptr<Clock> clock)
    : name_(std::move(name)), state_(std::make_shared<State>()) {
  {
    // Registered once, by the first queue made; by the standard, at exit it runs before the
    // destructors of statics constructed earlier.
    static const bool registered = [] { return std::atexit(&SerialQueue::stopEveryQueue) == 0; }();
    (void)registered;
    std::lock_guard lock(registry().mutex);
    state_->exiting = registry().exiting;
    std::erase_if(registry().states, [](const auto& weak) { return weak.expired(); });
    registry().states.push_back(state_);
  }
  state_->clock = clock ? std::move(clock) : SystemClock::shared();
  const std::weak_ptr<State> weak = state_;
  state_->subscription = state_->clock->subscribe([weak] {
    if (const auto state = weak.lock()) {
      { std::lock_guard lock(state->mutex); }
      state->cv.notify_all();
    }
  });
  thread_ = std::thread(&SerialQueue::loop, state_);
  // Thread names are limited to 16 bytes with the terminator, hence the cut to 15 characters.
  pthread_setname_np(thread_.native_handle(), name_.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue() {
  state_->clock->unsubscribe(state_->subscription);
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->cv.notify_all();
  // A thread cannot join itself, so when the last owner lets go from a task the thread is detached
  // and ends its loop on the state it still shares.
  if (std::this_thread::get_id() == thread_.get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

bool SerialQueue::post(Task task) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->exiting) return false;  // `task` goes as this returns, outside the lock
    state_->ready.push_back(std::move(task));
  }
  state_->cv.notify_all();
  return true;
}

bool SerialQueue::postAfter(Duration delay, Task task) {
  return postAt(state_->clock->now() + delay, std::move(task));
}

bool SerialQueue::postAt(TimePoint due, Task task) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->exiting) return false;
    state_->timed.emplace(due, std::move(task));
  }
  state_->cv.notify_all();
  return true;
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

void SerialQueue::loop(std::shared_ptr<State> state) {
  std::unique_lock lock(state->mutex);
  state->thread = std::this_thread::get_id();
  while (true) {  // once the process exits nothing comes any more: the thread idles
    const TimePoint now = state->clock->now();
    // The multimap is ordered by due time, so only its front needs checking; equal times keep the
    // order they were posted in.
    while (!state->timed.empty() && state->timed.begin()->first <= now) {
      state->ready.push_back(std::move(state->timed.begin()->second));
      state->timed.erase(state->timed.begin());
    }
    if (!state->ready.empty()) {
      Task task = std::move(state->ready.front());
      state->ready.pop_front();
      state->running = true;
      lock.unlock();
      task();
      // The task and its captures are destroyed before the lock is taken again, so their
      // destructors may post to this queue.
      task = nullptr;
      lock.lock();
      state->running = false;
      if (state->exiting) state->cv.notify_all();
      continue;
    }
    if (state->stopping) break;
    // A manual clock does not follow real time, so the loop waits with no deadline and relies on
    // the advance callback to wake it.
    if (!state->clock->isManual() && !state->timed.empty()) {
      state->cv.wait_until(lock, state->timed.begin()->first);
    } else {
      state->cv.wait(lock);
    }
  }
  state->timed.clear();
}

}  // namespace tzsdk::dispatch
