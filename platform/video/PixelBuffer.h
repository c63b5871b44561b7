#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace tzsdk::video {

enum class PixelFormat {
  nv12,  // bi-planar 4:2:0: plane 0 luma, plane 1 interleaved Cb Cr at half size both ways
};

// One plane: `width` × `height` samples, rows `bytesPerRow` apart (2 bytes per chroma sample).
template <typename Byte>
struct BasicPlane {
  Byte* data = nullptr;
  int width = 0;
  int height = 0;
  int bytesPerRow = 0;
  std::span<Byte> row(int y) const {
    return {data + static_cast<std::ptrdiff_t>(y) * bytesPerRow,
            static_cast<std::size_t>(bytesPerRow)};
  }
};
using Plane = BasicPlane<std::uint8_t>;
using ConstPlane = BasicPlane<const std::uint8_t>;

// A reference-counted NV12 image, shared by whoever holds it (a frame queue, a texture cache).
// Its bytes never move while it lives. It either owns its bytes (made here, writable) or shows
// planes that live elsewhere (a decoder's output), kept alive by an owner it holds until it
// goes; such a buffer is read-only.
class PixelBuffer {
 public:
  // Black in video range (luma 16, chroma 128). Absent for a size below 1 × 1.
  static std::shared_ptr<PixelBuffer> makeNV12(int width, int height);
  // Copies the two planes from caller memory; absent when the spans are too short.
  static std::shared_ptr<PixelBuffer> makeNV12(int width, int height,
                                               std::span<const std::uint8_t> luma, int lumaStride,
                                               std::span<const std::uint8_t> chroma,
                                               int chromaStride);
  // Shows `luma` (width × height samples) and `chroma` (half size both ways, Cb Cr
  // interleaved) where they are, without a copy; `owner` keeps their memory valid and is let
  // go of with the buffer. Absent when a plane is missing or smaller than the size needs.
  static std::shared_ptr<PixelBuffer> wrapNV12(int width, int height, ConstPlane luma,
                                               ConstPlane chroma,
                                               std::shared_ptr<const void> owner);

  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;

  PixelFormat format() const { return PixelFormat::nv12; }
  int width() const { return width_; }
  int height() const { return height_; }
  static constexpr std::size_t planeCount() { return 2; }
  // False for a buffer that shows someone else's planes.
  bool isWritable() const { return storage_ != nullptr; }
  // Index 0 or 1; fill in place through the mutable form, which gives an empty plane (no
  // data, no rows) when the buffer is not writable.
  Plane plane(std::size_t index);
  ConstPlane plane(std::size_t index) const;

 private:
  PixelBuffer(int width, int height);
  PixelBuffer(int width, int height, ConstPlane luma, ConstPlane chroma,
              std::shared_ptr<const void> owner);

  int width_;
  int height_;
  int lumaStride_;
  int chromaStride_;
  std::unique_ptr<std::uint8_t[]> storage_;  // absent when the planes live elsewhere
  const std::uint8_t* luma_;
  const std::uint8_t* chroma_;
  std::shared_ptr<const void> owner_;
};

}  // namespace tzsdk::video
