#pragma once

#include <cstddef>
#include <cstdint>

namespace tzsdk::gpu {

// Texel formats, numbered as the GPU API the library was first written against numbers them.
// bgra8Unorm and rgba8Unorm differ only in memory order there; shaders see red, green, blue
// and alpha by name in both, so both are stored as RGBA here.
enum class PixelFormat : std::uint32_t {
  invalid = 0,
  r8Unorm = 10,
  rg8Unorm = 30,
  rgba8Unorm = 70,
  bgra8Unorm = 80,
};

// 0 for `invalid`.
std::size_t bytesPerPixel(PixelFormat format);
// Formats a render pass can draw into.
bool isColorRenderable(PixelFormat format);

}  // namespace tzsdk::gpu
