#include "platform/webrtc/detail/EventChannel.h"

#include <condition_variable>
#include <mutex>

namespace tzsdk::webrtc::detail {

EventChannel::EventChannel(std::weak_ptr<PeerConnectionObserver> observer)
    : observer_(std::move(observer)), queue_("tzsdk.webrtc-events") {}

EventChannel::~EventChannel() = default;

void EventChannel::notify(std::function<void(PeerConnectionObserver&)> event) {
  queue_.post([this, event = std::move(event)] {
    if (!open_.load()) return;
    if (const auto observer = observer_.lock()) event(*observer);
  });
}

void EventChannel::complete(std::function<void()> result) { queue_.post(std::move(result)); }

void EventChannel::close() {
  open_.store(false);
  if (queue_.isCurrent()) return;
  std::mutex mutex;
  std::condition_variable drained;
  bool reached = false;
  queue_.post([&] {
    std::lock_guard lock(mutex);
    reached = true;
    drained.notify_one();
  });
  std::unique_lock lock(mutex);
  drained.wait(lock, [&] { return reached; });
}

}  // namespace tzsdk::webrtc::detail
