/*
 * Delivers outcomes on two serial queues: successes on the event queue, failures on the failure
 * thread, each guarded by the owner's weak pointer.
 */
#include "platform/owt/network/OutcomeQueues.h"

namespace tzsdk::owt::network {

OutcomeQueues::OutcomeQueues(std::weak_ptr<const void> owner)
    : owner_(std::move(owner)), failureThread_("owt-failures"), eventQueue_("owt-events") {}

void OutcomeQueues::succeed(std::function<void()> callback) {
  deliver(eventQueue_, owner_, std::move(callback));
}

void OutcomeQueues::fail(std::function<void()> callback) {
  deliver(failureThread_, owner_, std::move(callback));
}

void OutcomeQueues::deliver(dispatch::SerialQueue& queue, const std::weak_ptr<const void>& owner,
                            std::function<void()> callback) {
  queue.post([owner, callback = std::move(callback)] {
    // The owner is locked when the task runs, not when it is posted, so a callback whose owner
    // ended in between is dropped.
    const auto alive = owner.lock();
    if (!alive || !callback) return;
    callback();
  });
}

}  // namespace tzsdk::owt::network
