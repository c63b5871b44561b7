#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/owt/VideoTrack.h"

namespace tzsdk::webrtc::detail {

// The received video of a peer connection: each decoded frame goes to every renderer, after a
// size report whenever the size changed for that renderer. Frames come on a streaming thread
// of the media pipeline; renderers are called with the track's lock held, so none is called
// once `removeRenderer` has returned (and none may add or remove renderers from inside a call).
class RemoteVideoTrack final : public owt::VideoTrack {
 public:
  explicit RemoteVideoTrack(std::string trackId) : trackId_(std::move(trackId)) {}

  std::string trackId() const override { return trackId_; }
  void addRenderer(std::shared_ptr<owt::VideoRenderer> renderer) override;
  void removeRenderer(const std::shared_ptr<owt::VideoRenderer>& renderer) override;

  void deliver(const std::shared_ptr<const owt::VideoFrame>& frame);
  // No renderer is called once this returns, nor ever again.
  void close();

 private:
  struct Attached {
    std::shared_ptr<owt::VideoRenderer> renderer;
    ui::Size reportedSize;  // {0, 0}: no report yet
  };

  const std::string trackId_;
  std::mutex mutex_;
  std::vector<Attached> renderers_;  // guarded by mutex_
  bool closed_ = false;              // guarded by mutex_
};

}  // namespace tzsdk::webrtc::detail
