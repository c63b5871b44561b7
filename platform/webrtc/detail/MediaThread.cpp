#include "platform/webrtc/detail/MediaThread.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <gst/gst.h>

namespace tzsdk::webrtc::detail {
namespace {

using Task = std::function<void()>;

gboolean runOnce(gpointer data) {
  (*static_cast<Task*>(data))();
  return G_SOURCE_REMOVE;
}

void deleteTask(gpointer data) { delete static_cast<Task*>(data); }

}  // namespace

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

void MediaThread::post(Task task) { postAfter(std::chrono::milliseconds(0), std::move(task)); }

void MediaThread::postAfter(std::chrono::milliseconds delay, Task task) {
  GSource* source = delay.count() > 0 ? g_timeout_source_new(static_cast<guint>(delay.count()))
                                      : g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, &runOnce, new Task(std::move(task)), &deleteTask);
  g_source_attach(source, context_);
  g_source_unref(source);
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
