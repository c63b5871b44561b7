#pragma once

#include <memory>
#include <string>

#include "platform/owt/VideoRenderer.h"

namespace tzsdk::owt {

// A received video track. Each renderer added gets a size report whenever the frame size
// changes (so before its first frame) and then every decoded frame, on a thread of the media
// stack, until it is removed. Once `removeRenderer` returns, that renderer is called no more.
class VideoTrack {
 public:
  virtual ~VideoTrack() = default;
  virtual std::string trackId() const = 0;
  // Adding a renderer twice has no further effect. The track holds it until it is removed.
  virtual void addRenderer(std::shared_ptr<VideoRenderer> renderer) = 0;
  virtual void removeRenderer(const std::shared_ptr<VideoRenderer>& renderer) = 0;
};

}  // namespace tzsdk::owt
