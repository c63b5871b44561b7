#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/owt/VideoTrack.h"

namespace tzsdk::owt {

// The video track of a simulated subscription: hands each frame its source sends to every
// renderer, with a size report first whenever the frame size changes for that renderer.
class SimulatedVideoTrack final : public VideoTrack {
 public:
  explicit SimulatedVideoTrack(std::string trackId) : trackId_(std::move(trackId)) {}

  std::string trackId() const override { return trackId_; }
  void addRenderer(std::shared_ptr<VideoRenderer> renderer) override;
  void removeRenderer(const std::shared_ptr<VideoRenderer>& renderer) override;

  // Called on the media thread.
  void deliver(const std::shared_ptr<const VideoFrame>& frame);
  // No frame is delivered once this returns.
  void end();

  std::size_t rendererCount() const;

 private:
  struct Attached {
    std::shared_ptr<VideoRenderer> renderer;
    ui::Size reportedSize;  // {0, 0}: no report yet
  };

  const std::string trackId_;
  // Held while frames are handed out, so a removed renderer is never called afterwards.
  mutable std::mutex mutex_;
  std::vector<Attached> renderers_;
  bool ended_ = false;
};

}  // namespace tzsdk::owt
