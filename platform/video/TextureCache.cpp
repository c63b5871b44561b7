#include "platform/video/TextureCache.h"

#include <algorithm>

#include "platform/gpu/GlContextScope.h"

namespace tzsdk::video {
namespace {

// Free textures kept beyond this are let go; enough for two planes of a few frames in flight.
constexpr std::size_t kKeptFreeTextures = 6;

std::size_t sampleBytes(std::size_t planeIndex) { return planeIndex == 0 ? 1 : 2; }

}  // namespace

std::shared_ptr<TextureCache> TextureCache::create(std::shared_ptr<gpu::Device> device) {
  if (!device) return nullptr;
  return std::shared_ptr<TextureCache>(new TextureCache(std::move(device)));
}

TextureCacheResult TextureCache::createTextureFromImage(
    const std::shared_ptr<const PixelBuffer>& image, std::size_t planeIndex,
    gpu::PixelFormat format, int width, int height) {
  if (!image || planeIndex >= PixelBuffer::planeCount()) {
    return {TextureCacheStatus::invalidArgument, nullptr};
  }
  if (gpu::bytesPerPixel(format) != sampleBytes(planeIndex)) {
    return {TextureCacheStatus::invalidPixelFormat, nullptr};
  }
  const ConstPlane plane = image->plane(planeIndex);
  if (width < 1 || height < 1 || width > plane.width || height > plane.height) {
    return {TextureCacheStatus::invalidSize, nullptr};
  }

  // One switch of GL contexts for the upload and whatever the cache lets go of meanwhile.
  const gpu::GlContextScope scope;
  std::shared_ptr<gpu::Texture> texture;
  for (const auto& kept : textures_) {
    if (kept.use_count() == 1 && kept->pixelFormat() == format && kept->width() == width &&
        kept->height() == height) {
      texture = kept;
      break;
    }
  }
  if (!texture) {
    texture = device_->newTexture({format, width, height});
    if (!texture) return {TextureCacheStatus::allocationFailed, nullptr};
    textures_.push_back(texture);
    // Frames changed size, or more were in flight than usual: keep the cache small.
    std::size_t free = 0;
    std::erase_if(textures_, [&](const auto& kept) {
      return kept.use_count() == 1 && ++free > kKeptFreeTextures;
    });
  }
  if (!texture->replaceRegion({0, 0, width, height}, plane.data,
                              static_cast<std::size_t>(plane.bytesPerRow))) {
    return {TextureCacheStatus::allocationFailed, nullptr};
  }
  return {TextureCacheStatus::success, std::move(texture)};
}

void TextureCache::flush() {
  std::erase_if(textures_, [](const auto& kept) { return kept.use_count() == 1; });
}

}  // namespace tzsdk::video
