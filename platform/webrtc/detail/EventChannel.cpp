/*
 * Runs observer calls and operation results on one serial queue. Each observer call checks, when
 * it runs, a shared open flag and the weak observer. close clears the flag and then waits for a
 * marker task, so any observer call already running has ended before close returns.
 */
#include "platform/webrtc/detail/EventChannel.h"

#include <condition_variable>
#include <mutex>

namespace tzsdk::webrtc::detail {

EventChannel::EventChannel(std::weak_ptr<PeerConnectionObserver> observer)
    : audience_(std::make_shared<Audience>(std::move(observer))), queue_("tzsdk.webrtc-events") {}

EventChannel::~EventChannel() = default;

void EventChannel::notify(std::function<void(PeerConnectionObserver&)> event) {
  // The task holds the Audience, not this, so it stays valid even if the channel is destroyed
  // first.
  queue_.post([audience = audience_, event = std::move(event)] {
    if (!audience->open.load()) return;
    if (const auto observer = audience->observer.lock()) event(*observer);
  });
}

// Results ignore the open flag, so they still run after close.
void EventChannel::complete(std::function<void()> result) { queue_.post(std::move(result)); }

void EventChannel::close() {
  audience_->open.store(false);
  // On the queue's own thread, the marker would run only after the current task ends, so waiting
  // for it would deadlock.
  if (queue_.isCurrent()) return;
  struct Mark {
    std::mutex mutex;
    std::condition_variable reached;
    bool done = false;
  };
  const auto mark = std::make_shared<Mark>();
  const bool posted = queue_.post([mark] {
    std::lock_guard lock(mark->mutex);
    mark->done = true;
    mark->reached.notify_one();
  });
  if (!posted) return;  // the process exits: the queue runs nothing more
  std::unique_lock lock(mark->mutex);
  // The predicate makes a spurious wakeup wait again until the marker has really run.
  mark->reached.wait(lock, [&] { return mark->done; });
}

}  // namespace tzsdk::webrtc::detail
