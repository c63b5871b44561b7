#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/owt/MediaStream.h"
#include "platform/owt/StreamDescription.h"

namespace tzsdk::owt {

// A stream another participant publishes in the conference, as the conference announced it.
// Its media stream exists once the stream has been subscribed. Safe to read from any thread.
class RemoteStream {
 public:
  RemoteStream(std::string streamId, SubscriptionCapabilities capabilities,
               PublicationSettings settings)
      : streamId_(std::move(streamId)),
        capabilities_(std::move(capabilities)),
        settings_(std::move(settings)) {}

  const std::string& streamId() const { return streamId_; }
  const SubscriptionCapabilities& capabilities() const { return capabilities_; }
  const PublicationSettings& settings() const { return settings_; }

  std::shared_ptr<MediaStream> mediaStream() const {
    std::lock_guard lock(mutex_);
    return mediaStream_;
  }
  // Set by the conference client when a subscription to the stream starts.
  void setMediaStream(std::shared_ptr<MediaStream> mediaStream) {
    std::lock_guard lock(mutex_);
    mediaStream_ = std::move(mediaStream);
  }

 private:
  const std::string streamId_;
  const SubscriptionCapabilities capabilities_;
  const PublicationSettings settings_;
  mutable std::mutex mutex_;
  std::shared_ptr<MediaStream> mediaStream_;
};

}  // namespace tzsdk::owt
