#include "platform/webrtc/detail/MediaThread.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <gst/gst.h>

namespace tzsdk::webrtc::detail {

MediaThread& MediaThread::shared() {
  static MediaThread* const thread = [] {
    gst_init(nullptr, nullptr);
    auto* created = new MediaThread();
    std::atexit([] { shared().stop(); });
    return created;
  }();
  return *thread;
}

MediaThread::MediaThread()
    : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
  std::mutex mutex;
  std::condition_variable started;
  bool running = false;
  // The loop is running before the first caller posts: work never waits on a thread start.
  post([&] {
    std::lock_guard lock(mutex);
    running = true;
    started.notify_one();
  });
  thread_ = g_thread_new("tzsdk.media", &MediaThread::loop, this);
  std::unique_lock lock(mutex);
  started.wait(lock, [&] { return running; });
}

gpointer MediaThread::loop(gpointer self) {
  auto* thread = static_cast<MediaThread*>(self);
  g_main_context_push_thread_default(thread->context_);
  g_main_loop_run(thread->loop_);
  g_main_context_pop_thread_default(thread->context_);
  return nullptr;
}

void MediaThread::stop() {
  g_main_loop_quit(loop_);
  if (thread_ && g_thread_self() != thread_) g_thread_join(thread_);
  thread_ = nullptr;
}

void MediaThread::post(Task task) {
  {
    std::lock_guard lock(mutex_);
    ready_.push_back(std::move(task));
  }
  // One dispatch per task; they run in the order posted, each taking the oldest.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer self) -> gboolean {
        static_cast<MediaThread*>(self)->runReady();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  g_source_attach(source, context_);
  g_source_unref(source);
}

void MediaThread::postAfter(std::chrono::milliseconds delay, Task task) {
  std::uint64_t key = 0;
  {
    std::lock_guard lock(mutex_);
    key = ++lastKey_;
    delayed_.emplace(key, std::move(task));
  }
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
}

// Tasks pass through this mutex rather than through GLib's sources: GLib's locks order them
// too, but only these are visible to the thread sanitizer.
void MediaThread::runReady() {
  Task task;
  {
    std::lock_guard lock(mutex_);
    if (ready_.empty()) return;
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
    if (found == delayed_.end()) return;
    task = std::move(found->second);
    delayed_.erase(found);
  }
  task();
}

void MediaThread::run(const Task& task) {
  if (isCurrent()) {
    task();
    return;
  }
  struct Rendezvous {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
  };
  const auto rendezvous = std::make_shared<Rendezvous>();
  post([&task, rendezvous] {
    task();
    std::lock_guard lock(rendezvous->mutex);
    rendezvous->finished = true;
    rendezvous->done.notify_one();
  });
  std::unique_lock lock(rendezvous->mutex);
  rendezvous->done.wait(lock, [&] { return rendezvous->finished; });
}

bool MediaThread::isCurrent() const { return g_main_context_is_owner(context_); }

}  // namespace tzsdk::webrtc::detail
