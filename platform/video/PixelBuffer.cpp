/*
 * Makes NV12 buffers either over one allocation of their own, with the luma rows followed by the
 * half-height chroma rows, or over two caller planes kept alive by an owner. Both the copying
 * maker and the wrapper check the planes against the size before any byte is read, and the mutable
 * plane accessor hands out writable bytes only for a buffer that owns them.
 */
#include "platform/video/PixelBuffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tzsdk::video {
namespace {

constexpr int kRowAlignment = 64;

// Rounds up to a multiple of 64: 100 bytes give 128, and 64 stays 64.
int alignedRow(int bytes) { return (bytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment; }
// Odd sizes round up, so a width of 5 has 3 Cb Cr pairs, which is 6 bytes a row.
int half(int n) { return (n + 1) / 2; }

}  // namespace

PixelBuffer::PixelBuffer(int width, int height)
    : width_(width),
      height_(height),
      lumaStride_(alignedRow(width)),
      chromaStride_(alignedRow(2 * half(width))) {
  // For 100 × 50, the luma stride is 128, giving 6400 bytes, and the chroma stride is 128 for 100
  // bytes over 25 rows, giving 3200 bytes, so 9600 bytes in all.
  const std::size_t lumaBytes = static_cast<std::size_t>(lumaStride_) * height_;
  const std::size_t chromaBytes = static_cast<std::size_t>(chromaStride_) * half(height_);
  storage_ = std::make_unique<std::uint8_t[]>(lumaBytes + chromaBytes);
  std::memset(storage_.get(), 16, lumaBytes);
  std::memset(storage_.get() + lumaBytes, 128, chromaBytes);
  luma_ = storage_.get();
  chroma_ = storage_.get() + lumaBytes;
}

PixelBuffer::PixelBuffer(int width, int height, ConstPlane luma, ConstPlane chroma,
                         std::shared_ptr<const void> owner)
    : width_(width),
      height_(height),
      lumaStride_(luma.bytesPerRow),
      chromaStride_(chroma.bytesPerRow),
      luma_(luma.data),
      chroma_(chroma.data),
      owner_(std::move(owner)) {}

std::shared_ptr<PixelBuffer> PixelBuffer::makeNV12(int width, int height) {
  if (width < 1 || height < 1) return nullptr;
  return std::shared_ptr<PixelBuffer>(new PixelBuffer(width, height));
}

std::shared_ptr<PixelBuffer> PixelBuffer::makeNV12(int width, int height,
                                                   std::span<const std::uint8_t> luma,
                                                   int lumaStride,
                                                   std::span<const std::uint8_t> chroma,
                                                   int chromaStride) {
  auto buffer = makeNV12(width, height);
  if (!buffer) return nullptr;
  // The last row needs only rowBytes rather than a full stride, so 4 rows of 10 bytes at stride 16
  // need 48 + 10 = 58 bytes.
  const auto fits = [](std::span<const std::uint8_t> bytes, int stride, int rowBytes, int rows) {
    return stride >= rowBytes &&
           bytes.size() >= static_cast<std::size_t>(stride) * (rows - 1) + rowBytes;
  };
  const int chromaRowBytes = 2 * half(width);
  if (!fits(luma, lumaStride, width, height) ||
      !fits(chroma, chromaStride, chromaRowBytes, half(height))) {
    return nullptr;
  }
  const Plane y = buffer->plane(0);
  for (int row = 0; row < height; ++row) {
    // Only the visible bytes of each row are copied, so the padding at the end of each destination
    // row keeps the black values it was made with.
    std::memcpy(y.row(row).data(), luma.data() + static_cast<std::size_t>(row) * lumaStride,
                width);
  }
  const Plane uv = buffer->plane(1);
  for (int row = 0; row < half(height); ++row) {
    std::memcpy(uv.row(row).data(), chroma.data() + static_cast<std::size_t>(row) * chromaStride,
                chromaRowBytes);
  }
  return buffer;
}

std::shared_ptr<PixelBuffer> PixelBuffer::wrapNV12(int width, int height, ConstPlane luma,
                                                   ConstPlane chroma,
                                                   std::shared_ptr<const void> owner) {
  // A wrapped buffer copies only the plane descriptions, and its bytes stay where the caller put
  // them.
  if (width < 1 || height < 1 || !luma.data || !chroma.data) return nullptr;
  if (luma.width < width || luma.height < height || luma.bytesPerRow < width ||
      chroma.width < half(width) || chroma.height < half(height) ||
      chroma.bytesPerRow < 2 * half(width)) {
    return nullptr;
  }
  return std::shared_ptr<PixelBuffer>(
      new PixelBuffer(width, height, luma, chroma, std::move(owner)));
}

Plane PixelBuffer::plane(std::size_t index) {
  if (!storage_) return {};
  // The bytes are this buffer's own, so handing them out writable is sound.
  const ConstPlane p = std::as_const(*this).plane(index);
  return {const_cast<std::uint8_t*>(p.data), p.width, p.height, p.bytesPerRow};
}

ConstPlane PixelBuffer::plane(std::size_t index) const {
  // Any index other than 0 gives the chroma plane.
  if (index == 0) return {luma_, width_, height_, lumaStride_};
  return {chroma_, half(width_), half(height_), chromaStride_};
}

}  // namespace tzsdk::video
