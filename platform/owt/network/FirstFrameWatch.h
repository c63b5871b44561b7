#pragma once

#include <atomic>
#include <memory>

#include "platform/owt/VideoRenderer.h"

namespace tzsdk::owt::network {

class ReceivingSubscription;

// A renderer on a subscription's video that reports the first decoded frame to the
// subscription on the main queue, and nothing after it.
class FirstFrameWatch final : public VideoRenderer {
 public:
  explicit FirstFrameWatch(std::weak_ptr<ReceivingSubscription> subscription)
      : subscription_(std::move(subscription)) {}

  void setSize(ui::Size) override {}
  void renderFrame(std::shared_ptr<const VideoFrame> frame) override;

 private:
  const std::weak_ptr<ReceivingSubscription> subscription_;
  std::atomic<bool> seen_{false};
};

}  // namespace tzsdk::owt::network
