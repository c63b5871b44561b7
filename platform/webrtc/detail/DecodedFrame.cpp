/*
 * Turns a decoded GStreamer video sample into a frame for renderers without copying its luma.
 * frameFromSample reads the caps, maps the buffer through a MappedFrame, and passes views of the
 * planes to PixelBuffer::wrapNV12. The MappedFrame goes along as the owner, so the mapping lasts
 * as long as the pixel buffer. For I420, the chroma is copied once into an interleaved buffer that
 * the same MappedFrame owns.
 */
#include "platform/webrtc/detail/DecodedFrame.h"

#include <cstdint>

#include <gst/video/video.h>

#include "platform/video/PixelBuffer.h"

namespace tzsdk::webrtc::detail {
namespace {

// Rounds up so odd sizes keep their last chroma row and column; for example, half(5) is 3.
int half(int n) { return (n + 1) / 2; }

// Keeps a decoded buffer mapped (and so referenced) while a pixel buffer shows its planes.
class MappedFrame {
 public:
  MappedFrame() = default;
  MappedFrame(const MappedFrame&) = delete;
  MappedFrame& operator=(const MappedFrame&) = delete;
  // Unmaps only when map succeeded, so a failed map leaves nothing to release.
  ~MappedFrame() {
    if (mapped_) gst_video_frame_unmap(&frame_);
  }

  bool map(const GstVideoInfo& info, GstBuffer* buffer) {
    mapped_ = gst_video_frame_map(&frame_, &info, buffer, GST_MAP_READ);
    return mapped_;
  }
  // Data and stride come from the mapped frame; the caller supplies the visible width and height
  // of the plane.
  video::ConstPlane plane(int index, int width, int height) const {
    return {static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame_, index)), width,
            height, GST_VIDEO_FRAME_PLANE_STRIDE(&frame_, index)};
  }

  // The interleaved chroma of an I420 frame.
  video::ConstPlane interleaveChroma(int width, int height) {
    const int columns = half(width);
    const int rows = half(height);
    // The stride is rounded up to a multiple of 64 bytes. For example, width 641 gives 321
    // columns, 642 bytes per row and a stride of 704.
    const int stride = (2 * columns + 63) / 64 * 64;
    // Each call replaces chroma_, so a plane returned by an earlier call no longer points to valid
    // memory.
    chroma_ = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(stride) * rows);
    const video::ConstPlane u = plane(1, columns, rows);
    const video::ConstPlane v = plane(2, columns, rows);
    for (int y = 0; y < rows; ++y) {
      const std::uint8_t* uRow = u.data + static_cast<std::ptrdiff_t>(y) * u.bytesPerRow;
      const std::uint8_t* vRow = v.data + static_cast<std::ptrdiff_t>(y) * v.bytesPerRow;
      std::uint8_t* out = chroma_.get() + static_cast<std::ptrdiff_t>(y) * stride;
      for (int x = 0; x < columns; ++x) {
        // U goes to even bytes and V to odd bytes, which is the NV12 order.
        out[2 * x] = uRow[x];
        out[2 * x + 1] = vRow[x];
      }
    }
    return {chroma_.get(), columns, rows, stride};
  }

 private:
  GstVideoFrame frame_{};
  bool mapped_ = false;
  std::unique_ptr<std::uint8_t[]> chroma_;
};

}  // namespace

std::shared_ptr<const owt::VideoFrame> frameFromSample(GstSample* sample) {
  GstBuffer* buffer = sample ? gst_sample_get_buffer(sample) : nullptr;
  GstCaps* caps = sample ? gst_sample_get_caps(sample) : nullptr;
  GstVideoInfo info;
  // A null sample, a missing buffer or caps, or caps that do not describe raw video all give none.
  if (!buffer || !caps || !gst_video_info_from_caps(&info, caps)) return nullptr;
  const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&info);
  if (format != GST_VIDEO_FORMAT_NV12 && format != GST_VIDEO_FORMAT_I420) return nullptr;

  // Shared, so that ownership can pass to the pixel buffer, which keeps the mapping alive.
  auto mapped = std::make_shared<MappedFrame>();
  if (!mapped->map(info, buffer)) return nullptr;
  const int width = GST_VIDEO_INFO_WIDTH(&info);
  const int height = GST_VIDEO_INFO_HEIGHT(&info);
  const video::ConstPlane luma = mapped->plane(0, width, height);
  // NV12 plane 1 already holds interleaved UV at half size; I420 needs the copy.
  const video::ConstPlane chroma = format == GST_VIDEO_FORMAT_NV12
                                       ? mapped->plane(1, half(width), half(height))
                                       : mapped->interleaveChroma(width, height);
  auto pixels = video::PixelBuffer::wrapNV12(width, height, luma, chroma, std::move(mapped));
  if (!pixels) return nullptr;
  const GstClockTime pts = GST_BUFFER_PTS(buffer);
  // An invalid PTS gives 0. The PTS is in nanoseconds, so 40,000,000 ns becomes 40,000 µs.
  const std::int64_t timestampUs =
      GST_CLOCK_TIME_IS_VALID(pts) ? static_cast<std::int64_t>(pts / GST_USECOND) : 0;
  return std::make_shared<const owt::VideoFrame>(
      std::make_shared<owt::PixelVideoFrameBuffer>(std::move(pixels)), timestampUs);
}

}  // namespace tzsdk::webrtc::detail
