#pragma once

#include <functional>
#include <memory>

#include "platform/dispatch/SerialQueue.h"

namespace tzsdk::owt::network {

// Where a conference client's outcomes are delivered: successes on its event queue, failures
// on its failure thread, each in the order handed in. Nothing is delivered once the owner is
// gone: a delivery holds the owner while its callback runs, so the owner cannot end meanwhile.
// Safe from any thread.
class OutcomeQueues {
 public:
  explicit OutcomeQueues(std::weak_ptr<const void> owner);
  OutcomeQueues(const OutcomeQueues&) = delete;
  OutcomeQueues& operator=(const OutcomeQueues&) = delete;

  void succeed(std::function<void()> callback);
  void fail(std::function<void()> callback);

  bool isEventQueueCurrent() const { return eventQueue_.isCurrent(); }
  bool isFailureThreadCurrent() const { return failureThread_.isCurrent(); }

 private:
  static void deliver(dispatch::SerialQueue& queue, const std::weak_ptr<const void>& owner,
                      std::function<void()> callback);

  const std::weak_ptr<const void> owner_;
  dispatch::SerialQueue failureThread_;
  dispatch::SerialQueue eventQueue_;
};

}  // namespace tzsdk::owt::network
