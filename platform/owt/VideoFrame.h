#pragma once

#include <cstdint>
#include <memory>

#include "platform/video/PixelBuffer.h"

namespace tzsdk::owt {

// What a decoded frame's pixels live in. The media stack hands most frames over as pixel
// buffers; other kinds exist and renderers that only draw pixel buffers drop them.
class VideoFrameBuffer {
 public:
  virtual ~VideoFrameBuffer() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
};

// A frame buffer backed by a pixel buffer.
class PixelVideoFrameBuffer final : public VideoFrameBuffer {
 public:
  explicit PixelVideoFrameBuffer(std::shared_ptr<video::PixelBuffer> pixelBuffer)
      : pixelBuffer_(std::move(pixelBuffer)) {}
  int width() const override { return pixelBuffer_ ? pixelBuffer_->width() : 0; }
  int height() const override { return pixelBuffer_ ? pixelBuffer_->height() : 0; }
  const std::shared_ptr<video::PixelBuffer>& pixelBuffer() const { return pixelBuffer_; }

 private:
  std::shared_ptr<video::PixelBuffer> pixelBuffer_;
};

class VideoFrame {
 public:
  VideoFrame(std::shared_ptr<VideoFrameBuffer> buffer, std::int64_t timestampUs)
      : buffer_(std::move(buffer)), timestampUs_(timestampUs) {}

  const std::shared_ptr<VideoFrameBuffer>& buffer() const { return buffer_; }
  std::int64_t timestampUs() const { return timestampUs_; }

 private:
  std::shared_ptr<VideoFrameBuffer> buffer_;
  std::int64_t timestampUs_;
};

}  // namespace tzsdk::owt
