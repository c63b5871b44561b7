/*
 * Gives each texel format its size in bytes and says which formats a render pass can draw into.
 */
#include "platform/gpu/PixelFormat.h"

namespace tzsdk::gpu {

std::size_t bytesPerPixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::r8Unorm: return 1;
    case PixelFormat::rg8Unorm: return 2;
    case PixelFormat::rgba8Unorm:
    // Both are stored as RGBA, so both take four bytes.
    case PixelFormat::bgra8Unorm: return 4;
    case PixelFormat::invalid: break;
  }
  return 0;
}

bool isColorRenderable(PixelFormat format) {
  return format == PixelFormat::rgba8Unorm || format == PixelFormat::bgra8Unorm;
}

}  // namespace tzsdk::gpu
