#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "platform/dispatch/SerialQueue.h"
#include "platform/webrtc/PeerConnectionObserver.h"

namespace tzsdk::webrtc::detail {

// A peer connection's event thread: observer calls and operation results, in the order they
// are handed in. Observer calls stop at `close`; results never do, so every operation still
// completes exactly once. An observer call may let go of the last reference to the channel:
// the calls still queued hold what they read, never the channel itself.
class EventChannel {
 public:
  explicit EventChannel(std::weak_ptr<PeerConnectionObserver> observer);
  // Delivers what is still queued, then joins the thread (see dispatch::SerialQueue).
  ~EventChannel();
  EventChannel(const EventChannel&) = delete;
  EventChannel& operator=(const EventChannel&) = delete;

  void notify(std::function<void(PeerConnectionObserver&)> event);
  void complete(std::function<void()> result);
  // No observer call starts once this returns; one running on another thread has finished.
  // From the event thread itself it only stops the later ones.
  void close();

 private:
  struct Audience {
    explicit Audience(std::weak_ptr<PeerConnectionObserver> o) : observer(std::move(o)) {}
    const std::weak_ptr<PeerConnectionObserver> observer;
    std::atomic<bool> open{true};
  };

  const std::shared_ptr<Audience> audience_;
  dispatch::SerialQueue queue_;
};

}  // namespace tzsdk::webrtc::detail
