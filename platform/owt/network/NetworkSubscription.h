#pragma once

#include <memory>
#include <string>

#include "platform/owt/ConferenceSubscription.h"

namespace tzsdk::owt::network {

class ReceivingSubscription;

// What the application holds of a started subscription. `stop` may come from any thread: it
// ends the subscription on the main queue (the server is told, the connection closes).
class NetworkSubscription final : public ConferenceSubscription {
 public:
  NetworkSubscription(std::string subscriptionId, std::weak_ptr<ReceivingSubscription> subscription)
      : subscriptionId_(std::move(subscriptionId)), subscription_(std::move(subscription)) {}

  std::string subscriptionId() const override { return subscriptionId_; }
  void stop() override;

 private:
  const std::string subscriptionId_;
  const std::weak_ptr<ReceivingSubscription> subscription_;
};

}  // namespace tzsdk::owt::network
