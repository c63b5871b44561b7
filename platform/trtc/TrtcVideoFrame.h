#pragma once

#include <cstdint>
#include <memory>

#include "platform/video/PixelBuffer.h"

namespace tzsdk::trtc {

// One frame of a remote user's video as custom rendering hands it over.
struct TrtcVideoFrame {
  std::shared_ptr<video::PixelBuffer> pixelBuffer;  // absent when the cloud has none for it
  int width = 0;
  int height = 0;
  std::uint64_t timestampMs = 0;
};

}  // namespace tzsdk::trtc
