/*
 * Reports the first non-null video frame to its subscription on the main queue.
 */
#include "platform/owt/network/FirstFrameWatch.h"

#include "platform/dispatch/MainQueue.h"
#include "platform/owt/network/ReceivingSubscription.h"

namespace tzsdk::owt::network {

void FirstFrameWatch::renderFrame(std::shared_ptr<const VideoFrame> frame) {
  // The atomic exchange lets exactly one frame through, whatever thread delivers it.
  if (!frame || seen_.exchange(true)) return;
  dispatch::MainQueue::shared().post([weak = subscription_] {
    if (const auto subscription = weak.lock()) subscription->onMediaFlowing();
  });
}

}  // namespace tzsdk::owt::network
