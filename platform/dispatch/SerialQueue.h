#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/MainQueue.h"

namespace tzsdk::dispatch {

// A queue with a thread of its own that runs its work one item at a time, in order: the
// conference client's event queue, a media thread, a callback queue of a simulated cloud.
//
// When the process exits, every queue stops before the statics of the library and of the
// application are destroyed: the task running then finishes (the exit waits for it), what is
// still queued is dropped, and work handed in later is refused. Callbacks thus never run
// beside the exit's destruction of what they use.
class SerialQueue {
 public:
  // Delayed work follows `clock` (the system clock when none is given).
  explicit SerialQueue(std::string name, std::shared_ptr<Clock> clock = nullptr);
  // Runs the work already due, drops delayed work, then joins the thread. When the last
  // owner lets go from inside one of the queue's own tasks the thread is detached instead.
  ~SerialQueue();

  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // False once the process is exiting: the task is then destroyed here, unrun.
  bool post(Task task);
  bool postAfter(Duration delay, Task task);
  // Runs `task` once the clock reaches `due` (at once when it already has).
  bool postAt(TimePoint due, Task task);
  bool isCurrent() const;
  const std::string& name() const { return name_; }

 private:
  struct State;
  struct Registry;
  static Registry& registry();
  static void loop(std::shared_ptr<State> state);
  static void stopEveryQueue();

  const std::string name_;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace tzsdk::dispatch
