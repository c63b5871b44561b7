#include "platform/dispatch/SerialQueue.h"

#include <pthread.h>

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
};

SerialQueue::SerialQueue(std::string name, std::shared_ptr<Clock> clock)
    : name_(std::move(name)), state_(std::make_shared<State>()) {
  state_->clock = clock ? std::move(clock) : SystemClock::shared();
  const std::weak_ptr<State> weak = state_;
  state_->subscription = state_->clock->subscribe([weak] {
    if (const auto state = weak.lock()) {
      { std::lock_guard lock(state->mutex); }
      state->cv.notify_all();
    }
  });
  thread_ = std::thread(&SerialQueue::loop, state_);
  pthread_setname_np(thread_.native_handle(), name_.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue() {
  state_->clock->unsubscribe(state_->subscription);
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->cv.notify_all();
  if (std::this_thread::get_id() == thread_.get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void SerialQueue::post(Task task) {
  {
    std::lock_guard lock(state_->mutex);
    state_->ready.push_back(std::move(task));
  }
  state_->cv.notify_all();
}

void SerialQueue::postAfter(Duration delay, Task task) {
  postAt(state_->clock->now() + delay, std::move(task));
}

void SerialQueue::postAt(TimePoint due, Task task) {
  {
    std::lock_guard lock(state_->mutex);
    state_->timed.emplace(due, std::move(task));
  }
  state_->cv.notify_all();
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

void SerialQueue::loop(std::shared_ptr<State> state) {
  std::unique_lock lock(state->mutex);
  while (true) {
    const TimePoint now = state->clock->now();
    while (!state->timed.empty() && state->timed.begin()->first <= now) {
      state->ready.push_back(std::move(state->timed.begin()->second));
      state->timed.erase(state->timed.begin());
    }
    if (!state->ready.empty()) {
      Task task = std::move(state->ready.front());
      state->ready.pop_front();
      lock.unlock();
      task();
      task = nullptr;
      lock.lock();
      continue;
    }
    if (state->stopping) break;
    if (!state->clock->isManual() && !state->timed.empty()) {
      state->cv.wait_until(lock, state->timed.begin()->first);
    } else {
      state->cv.wait(lock);
    }
  }
  state->timed.clear();
}

}  // namespace tzsdk::dispatch
