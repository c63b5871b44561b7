#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/gpu/Image.h"
#include "platform/gpu/PixelFormat.h"

namespace tzsdk::gpu {

struct TextureDescriptor {
  PixelFormat pixelFormat = PixelFormat::rgba8Unorm;
  int width = 1;
  int height = 1;
};

struct Region {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// A 2D texture, one mip level. Texel (0, 0) is the top-left corner: row 0 of the memory given
// to `replaceRegion` is at texture coordinate v = 0, and a render pass draws row 0 at the top
// of its viewport. Shaders sample it with linear filtering, clamped at the edges. Made by
// `Device` (and by the texture cache of platform/video).
class Texture {
 public:
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  PixelFormat pixelFormat() const { return descriptor_.pixelFormat; }
  int width() const { return descriptor_.width; }
  int height() const { return descriptor_.height; }

  // Copies `region` from processor memory, rows `bytesPerRow` apart, top row first. GL thread
  // only; false (nothing copied) when refused: region outside the texture, rows too short,
  // another thread.
  bool replaceRegion(Region region, const void* bytes, std::size_t bytesPerRow);

  // The whole texture as RGBA, top row first. rgba8Unorm and bgra8Unorm only; GL thread only.
  std::optional<Image> readRgba() const;

 private:
  friend class Device;
  friend class CommandBuffer;
  explicit Texture(TextureDescriptor descriptor);
  // GL thread: the texture's name, its storage made on first use (in a GL context scope of
  // its own when none is open); 0 when it cannot be made.
  std::uint32_t glName() const;

  TextureDescriptor descriptor_;
  mutable std::uint32_t name_ = 0;
};

}  // namespace tzsdk::gpu
