#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/owt/ConferenceSubscription.h"
#include "platform/owt/MediaStream.h"
#include "platform/owt/simulated/SimulatedVideoSource.h"
#include "platform/owt/simulated/SimulatedVideoTrack.h"

namespace tzsdk::owt {

// The reception of one simulated stream: its video track is fed by the stream's source until
// the subscription stops (by `stop()` or when its client leaves).
class SimulatedSubscription final : public ConferenceSubscription {
 public:
  // Starts feeding `track` from `source` (either may be absent for a stream without video).
  SimulatedSubscription(std::string subscriptionId, std::shared_ptr<SimulatedVideoSource> source,
                        std::shared_ptr<SimulatedVideoTrack> track,
                        std::shared_ptr<MediaStream> mediaStream);
  ~SimulatedSubscription() override;

  std::string subscriptionId() const override { return subscriptionId_; }
  void stop() override;

  bool stopped() const { return stopped_; }
  const std::shared_ptr<MediaStream>& mediaStream() const { return mediaStream_; }

 private:
  const std::string subscriptionId_;
  const std::shared_ptr<SimulatedVideoSource> source_;
  const std::shared_ptr<SimulatedVideoTrack> track_;
  const std::shared_ptr<MediaStream> mediaStream_;
  std::atomic<bool> stopped_{false};
};

}  // namespace tzsdk::owt
