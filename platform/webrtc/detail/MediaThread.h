#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include <glib.h>

namespace tzsdk::webrtc::detail {

// The one media thread of the process: a GLib main context of its own, pushed as the thread's
// default, so bus watches and timers added there run there and nowhere else (never on a
// host's GTK loop, never on the main queue). Every peer connection's core state lives on it.
//
// Started at first use; it knows nothing of GStreamer (the media engine initialises that as
// its first task). It stops when the process exits, before the process's libraries are
// finalised: work still queued is dropped, the stop work (the engine's: every pipeline to
// NULL) runs there last, and the thread is joined. From then on work handed to it is refused
// on the caller's thread: nothing of it runs, nothing waits.
class MediaThread {
 public:
  using Task = std::function<void()>;

  static MediaThread& shared();

  MediaThread(const MediaThread&) = delete;
  MediaThread& operator=(const MediaThread&) = delete;

  // Runs `task` on the thread, later, in the order posted. False once the thread is stopping:
  // the task is then destroyed here, unrun.
  bool post(Task task);
  // Runs `task` on the thread after `delay`; false as `post`.
  bool postAfter(std::chrono::milliseconds delay, Task task);
  bool isCurrent() const;
  // True from the moment the process began to exit.
  bool isStopping() const;
  GMainContext* context() const { return context_; }

  // What runs on the thread as it stops, after the last task and before its loop ends.
  void setStopWork(Task work);
  // Registers the stop again as the process's newest exit handler: exit handlers run newest
  // first, and a library loaded on this thread since the last registration registered the
  // destructors of its statics after it; they must not run while this thread may use them.
  void stopBeforeLaterLibraries();

 private:
  MediaThread();
  static void stopAtExit();
  void stop();
  void finish();
  static gpointer loop(gpointer self);
  void runReady();
  void runDelayed(std::uint64_t key);
  void attachIdle(GSourceFunc function);

  GMainContext* context_;
  GMainLoop* loop_;
  GThread* thread_ = nullptr;
  mutable std::mutex mutex_;
  std::deque<Task> ready_;                 // guarded by mutex_
  std::map<std::uint64_t, Task> delayed_;  // guarded by mutex_
  std::uint64_t lastKey_ = 0;              // guarded by mutex_
  bool stopping_ = false;                  // guarded by mutex_
  Task stopWork_;                          // guarded by mutex_
};

}  // namespace tzsdk::webrtc::detail
