#pragma once

#include <memory>

#include "platform/owt/VideoFrame.h"
#include "platform/ui/Geometry.h"

namespace tzsdk::owt {

// Something a video track hands its frames to. Both calls come on a thread of the media
// stack, never on the main queue.
class VideoRenderer {
 public:
  virtual ~VideoRenderer() = default;
  // The size of the frames that follow.
  virtual void setSize(ui::Size size) = 0;
  // One decoded frame; may be absent.
  virtual void renderFrame(std::shared_ptr<const VideoFrame> frame) = 0;
};

}  // namespace tzsdk::owt
