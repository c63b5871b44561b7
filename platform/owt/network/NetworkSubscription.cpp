/*
 * Stops a subscription from any thread by posting to the main queue an end that unsubscribes, with
 * kClientInvalidState as its reason.
 */
#include "platform/owt/network/NetworkSubscription.h"

#include "platform/dispatch/MainQueue.h"
#include "platform/owt/network/ReceivingSubscription.h"
#include "platform/owt/protocol/ConferenceErrorCode.h"

namespace tzsdk::owt::network {

void NetworkSubscription::stop() {
  // If the subscription no longer exists when the task runs, stop does nothing.
  dispatch::MainQueue::shared().post([weak = subscription_] {
    if (const auto subscription = weak.lock()) {
      subscription->end(true, {protocol::kClientInvalidState, "The subscription was stopped."});
    }
  });
}

}  // namespace tzsdk::owt::network
