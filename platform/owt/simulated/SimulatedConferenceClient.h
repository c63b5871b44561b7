#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dispatch/SerialQueue.h"
#include "platform/owt/ConferenceClient.h"
#include "platform/owt/ConferenceClientConfiguration.h"
#include "platform/owt/simulated/SimulatedConference.h"

namespace tzsdk::owt {

// The conference client that joins simulated conferences by token. Successes arrive on its
// event queue, failures on its signalling thread; both in the order the conference answers.
// A leave may be sent while a join is on its way: once the leave succeeds, that join fails
// (kJoinAbandoned) whatever the conference answers, so nothing of it comes back.
class SimulatedConferenceClient final
    : public ConferenceClient,
      public std::enable_shared_from_this<SimulatedConferenceClient> {
 public:
  static std::shared_ptr<SimulatedConferenceClient> make(
      ConferenceClientConfiguration configuration);
  ~SimulatedConferenceClient() override;

  void join(const std::string& token,
            std::function<void(std::shared_ptr<ConferenceInfo>)> onSuccess,
            OnFailure onFailure) override;
  void subscribe(std::shared_ptr<RemoteStream> stream, ConferenceSubscribeOptions options,
                 std::function<void(std::shared_ptr<ConferenceSubscription>)> onSuccess,
                 OnFailure onFailure) override;
  void leave(std::function<void()> onSuccess, OnFailure onFailure) override;

  const ConferenceClientConfiguration& configuration() const { return configuration_; }
  // The conference joined last; absent before a join succeeds and after a leave succeeds.
  std::shared_ptr<SimulatedConference> conference() const;
  bool isEventQueueCurrent() const { return eventQueue_->isCurrent(); }
  bool isFailureThreadCurrent() const { return failureThread_->isCurrent(); }
  // Outcomes whose callback has returned, successes and failures alike.
  std::size_t deliveredCount() const { return delivered_; }

 private:
  explicit SimulatedConferenceClient(ConferenceClientConfiguration configuration);
  void deliverSuccess(std::function<void()> callback);
  void deliverFailure(OnFailure onFailure, ConferenceError error);

  const ConferenceClientConfiguration configuration_;
  mutable std::mutex mutex_;
  std::shared_ptr<SimulatedConference> conference_;
  std::shared_ptr<SimulatedConference> joining_;  // the latest join on its way
  std::uint64_t session_ = 0;                     // moves on at each successful leave
  std::vector<std::shared_ptr<SimulatedSubscription>> subscriptions_;
  std::atomic<std::size_t> delivered_{0};

  std::unique_ptr<dispatch::SerialQueue> failureThread_;
  std::unique_ptr<dispatch::SerialQueue> eventQueue_;
};

}  // namespace tzsdk::owt
