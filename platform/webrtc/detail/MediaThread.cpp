#include "platform/webrtc/detail/MediaThread.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace tzsdk::webrtc::detail {

MediaThread& MediaThread::shared() {
  static MediaThread* const thread = [] {
    auto* created = new MediaThread();
    // Exit handlers all run before the libraries are finalised; GLib and GStreamer must not be
    // running on this thread once that begins.
    std::atexit(&stopAtExit);
    return created;
  }();
  return *thread;
}

MediaThread::MediaThread()
    : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
  // Work posted before the loop runs waits in the context; nothing waits for the start.
  thread_ = g_thread_new("tzsdk.media", &MediaThread::loop, this);
}

gpointer MediaThread::loop(gpointer self) {
  auto* thread = static_cast<MediaThread*>(self);
  g_main_context_push_thread_default(thread->context_);
  g_main_loop_run(thread->loop_);
  g_main_context_pop_thread_default(thread->context_);
  return nullptr;
}

void MediaThread::stopAtExit() { shared().stop(); }

void MediaThread::stopBeforeLaterLibraries() { std::atexit(&stopAtExit); }

void MediaThread::setStopWork(Task work) {
  std::lock_guard lock(mutex_);
  stopWork_ = std::move(work);
}

bool MediaThread::isStopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

void MediaThread::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  if (isCurrent()) {
    // The process exits from one of this thread's own tasks: the loop never gets back.
    finish();
    return;
  }
  GSource* source = g_idle_source_new();
  // Ahead of the tasks still queued: they are dropped anyway.
  g_source_set_priority(source, G_PRIORITY_HIGH);
  g_source_set_callback(
      source,
      [](gpointer self) -> gboolean {
        static_cast<MediaThread*>(self)->finish();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  g_source_attach(source, context_);
  g_source_unref(source);
  g_thread_join(thread_);
  thread_ = nullptr;
}

// On the thread, once: what is queued goes (what it holds lets go here), then the stop work.
void MediaThread::finish() {
  std::deque<Task> ready;
  std::map<std::uint64_t, Task> delayed;
  Task work;
  {
    std::lock_guard lock(mutex_);
    ready.swap(ready_);
    delayed.swap(delayed_);
    work = std::move(stopWork_);
  }
  ready.clear();
  delayed.clear();
  if (work) work();
  g_main_loop_quit(loop_);
}

bool MediaThread::post(Task task) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      ready_.push_back(std::move(task));
      task = nullptr;
    }
  }
  if (task) return false;  // destroyed unrun as it leaves, outside the lock
  // One dispatch per task; they run in the order posted, each taking the oldest.
  attachIdle([](gpointer self) -> gboolean {
    static_cast<MediaThread*>(self)->runReady();
    return G_SOURCE_REMOVE;
  });
  return true;
}

void MediaThread::attachIdle(GSourceFunc function) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, function, this, nullptr);
  g_source_attach(source, context_);
  g_source_unref(source);
}

bool MediaThread::postAfter(std::chrono::milliseconds delay, Task task) {
  std::uint64_t key = 0;
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      key = ++lastKey_;
      delayed_.emplace(key, std::move(task));
    }
  }
  if (key == 0) return false;
  GSource* source =
      g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(0, delay.count())));
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        shared().runDelayed(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data)));
        return G_SOURCE_REMOVE;
      },
      reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(key)), nullptr);
  g_source_attach(source, context_);
  g_source_unref(source);
  return true;
}

// Tasks pass through this mutex rather than through GLib's sources: GLib's locks order them
// too, but only these are visible to the thread sanitizer.
void MediaThread::runReady() {
  Task task;
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || ready_.empty()) return;
    task = std::move(ready_.front());
    ready_.pop_front();
  }
  task();
}

void MediaThread::runDelayed(std::uint64_t key) {
  Task task;
  {
    std::lock_guard lock(mutex_);
    const auto found = delayed_.find(key);
    if (stopping_ || found == delayed_.end()) return;
    task = std::move(found->second);
    delayed_.erase(found);
  }
  task();
}

bool MediaThread::isCurrent() const { return g_main_context_is_owner(context_); }

}  // namespace tzsdk::webrtc::detail
