#pragma once

#include <functional>
#include <memory>

#include "platform/webrtc/PeerConnectionObserver.h"

namespace tzsdk::owt::network {

class ReceivingSubscription;

// Hands what a subscription's connection reports, on the connection's own thread, over to the
// subscription on the main queue. Warnings (no sound output) become diagnostic lines at once.
class SubscriptionObserver final : public webrtc::PeerConnectionObserver {
 public:
  explicit SubscriptionObserver(std::weak_ptr<ReceivingSubscription> subscription)
      : subscription_(std::move(subscription)) {}

  void onConnectionStateChange(webrtc::PeerConnectionState state) override;
  void onIceCandidate(const webrtc::IceCandidate& candidate) override;
  void onError(const webrtc::RtcError& error) override;
  void onWarning(const webrtc::RtcError& warning) override;

 private:
  void post(std::function<void(ReceivingSubscription&)> report) const;

  const std::weak_ptr<ReceivingSubscription> subscription_;
};

}  // namespace tzsdk::owt::network
