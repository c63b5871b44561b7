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
// Started at first use, with GStreamer initialised; stopped (never destroyed) when the
// process exits: work still queued then holds pipelines that must not be torn down so late.
class MediaThread {
 public:
  static MediaThread& shared();

  MediaThread(const MediaThread&) = delete;
  MediaThread& operator=(const MediaThread&) = delete;

  // Runs `task` on the thread, later, in the order posted.
  void post(std::function<void()> task);
  // Runs `task` on the thread after `delay`.
  void postAfter(std::chrono::milliseconds delay, std::function<void()> task);
  // Runs `task` on the thread and waits for it; at once when called there.
  void run(const std::function<void()>& task);
  bool isCurrent() const;
  GMainContext* context() const { return context_; }

 private:
  using Task = std::function<void()>;

  MediaThread();
  void stop();
  static gpointer loop(gpointer self);
  void runReady();
  void runDelayed(std::uint64_t key);

  GMainContext* context_;
  GMainLoop* loop_;
  GThread* thread_ = nullptr;
  std::mutex mutex_;
  std::deque<Task> ready_;                 // guarded by mutex_
  std::map<std::uint64_t, Task> delayed_;  // guarded by mutex_
  std::uint64_t lastKey_ = 0;              // guarded by mutex_
};

}  // namespace tzsdk::webrtc::detail
