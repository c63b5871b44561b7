#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/base/Expected.h"

namespace tzsdk::gpu {

// One pixel, 8 bits a channel, straight (not premultiplied) alpha.
struct Rgba {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 0;
  bool operator==(const Rgba&) const = default;
};

// An RGBA picture in processor memory: rows top first, 4 bytes a pixel, straight alpha. What a
// render view presented, read back, or what a view tree shows (ViewSnapshot).
class Image {
 public:
  Image() = default;
  // Transparent black.
  Image(int width, int height);

  // Transparent black of `width` × `height` again, keeping the storage when it is large
  // enough: a picture redrawn every frame reuses its buffer.
  void reset(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ == 0 || height_ == 0; }
  std::span<std::uint8_t> bytes() { return bytes_; }
  std::span<const std::uint8_t> bytes() const { return bytes_; }
  std::size_t bytesPerRow() const { return static_cast<std::size_t>(width_) * 4; }

  // (x, y) must lie inside the image.
  Rgba pixel(int x, int y) const;
  void setPixel(int x, int y, Rgba value);

  // 8-bit RGBA PNG. On failure returns false and says why in `error` when given.
  bool savePng(const std::filesystem::path& path, std::string* error = nullptr) const;
  static Expected<Image> loadPng(const std::filesystem::path& path);

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace tzsdk::gpu
