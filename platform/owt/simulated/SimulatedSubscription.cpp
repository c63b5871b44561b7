/*
 * Ties a subscription's video track to its stream's source for the subscription's lifetime: the
 * constructor attaches the track, stop detaches and ends it, and the destructor calls stop as
 * well.
 */
#include "platform/owt/simulated/SimulatedSubscription.h"

namespace tzsdk::owt {

SimulatedSubscription::SimulatedSubscription(std::string subscriptionId,
                                             std::shared_ptr<SimulatedVideoSource> source,
                                             std::shared_ptr<SimulatedVideoTrack> track,
                                             std::shared_ptr<MediaStream> mediaStream)
    : subscriptionId_(std::move(subscriptionId)),
      source_(std::move(source)),
      track_(std::move(track)),
      mediaStream_(std::move(mediaStream)) {
  if (source_ && track_) source_->attach(track_);
}

// Nobody can stop it any more: the conference ends it for them.
SimulatedSubscription::~SimulatedSubscription() { stop(); }

void SimulatedSubscription::stop() {
  // exchange makes the body run once, whichever of stop, a leave or the destructor comes first.
  if (stopped_.exchange(true)) return;
  if (source_ && track_) source_->detach(track_);
  if (track_) track_->end();
}

}  // namespace tzsdk::owt
