#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"
#include "platform/video/PixelBuffer.h"

namespace tzsdk::video {

enum class TextureCacheStatus {
  success,
  invalidArgument,     // no pixel buffer, or no such plane
  invalidPixelFormat,  // the texture format does not hold the plane's samples
  invalidSize,         // the size is empty or larger than the plane
  allocationFailed,    // no texture could be made or filled (off the GL thread among others)
};

struct TextureCacheResult {
  TextureCacheStatus status = TextureCacheStatus::invalidArgument;
  std::shared_ptr<gpu::Texture> texture;  // present on success only
};

// Turns a plane of a pixel buffer into a texture for one device without making a texture per
// frame: it keeps the textures it made and fills a free one (one that nobody but the cache
// holds) of the same format and size with the plane's samples. A texture thus stays valid for
// as long as its holder keeps it, and goes back to the cache afterwards. Main thread only.
class TextureCache {
 public:
  // None without a device.
  static std::shared_ptr<TextureCache> create(std::shared_ptr<gpu::Device> device);

  TextureCache(const TextureCache&) = delete;
  TextureCache& operator=(const TextureCache&) = delete;

  // `width` × `height` samples of plane `planeIndex`, from its top-left corner, in `format`
  // (r8Unorm for the luma plane of NV12, rg8Unorm for its chroma plane).
  TextureCacheResult createTextureFromImage(const std::shared_ptr<const PixelBuffer>& image,
                                            std::size_t planeIndex, gpu::PixelFormat format,
                                            int width, int height);
  // Lets go of the textures nobody holds.
  void flush();
  // Textures the cache keeps, held elsewhere or not.
  std::size_t textureCount() const { return textures_.size(); }

 private:
  explicit TextureCache(std::shared_ptr<gpu::Device> device) : device_(std::move(device)) {}

  std::shared_ptr<gpu::Device> device_;
  std::vector<std::shared_ptr<gpu::Texture>> textures_;
};

}  // namespace tzsdk::video
