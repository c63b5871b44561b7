/*
 * Keeps an RGBA picture as one byte vector, rows top first and 4 bytes a pixel, and moves it to
 * and from PNG files through libpng's simplified png_image API. A side that is not positive makes
 * both sides zero, so empty() is the single test for a picture without pixels.
 */
#include "platform/gpu/Image.h"

#include <png.h>

#include <cstring>

namespace tzsdk::gpu {

// Example: Image(0, 5) and Image(-3, 8) both give 0 × 0 with no bytes.
Image::Image(int width, int height)
    : width_(width > 0 && height > 0 ? width : 0),
      height_(width > 0 && height > 0 ? height : 0),
      bytes_(static_cast<std::size_t>(width_) * height_ * 4, 0) {}

void Image::reset(int width, int height) {
  const bool valid = width > 0 && height > 0;
  width_ = valid ? width : 0;
  height_ = valid ? height : 0;
  bytes_.assign(static_cast<std::size_t>(width_) * height_ * 4, 0);
}

Rgba Image::pixel(int x, int y) const {
  // No bounds check. Example: width 10, (3, 2) starts at byte (2 × 10 + 3) × 4 = 92.
  const std::uint8_t* p = bytes_.data() + (static_cast<std::size_t>(y) * width_ + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

void Image::setPixel(int x, int y, Rgba value) {
  std::uint8_t* p = bytes_.data() + (static_cast<std::size_t>(y) * width_ + x) * 4;
  p[0] = value.red;
  p[1] = value.green;
  p[2] = value.blue;
  p[3] = value.alpha;
}

bool Image::savePng(const std::filesystem::path& path, std::string* error) const {
  if (empty()) {
    if (error) *error = "empty image";
    return false;
  }
  png_image image;
  // png_image must be zeroed apart from its version before libpng sees it.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width_);
  image.height = static_cast<png_uint_32>(height_);
  image.format = PNG_FORMAT_RGBA;
  const bool written = png_image_write_to_file(&image, path.c_str(), 0, bytes_.data(),
                                               static_cast<png_int_32>(bytesPerRow()),
                                               nullptr) != 0;
  // image.message holds libpng's reason for the failure.
  if (!written && error) *error = image.message;
  png_image_free(&image);
  return written;
}

Expected<Image> Image::loadPng(const std::filesystem::path& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    std::string why = image.message;
    png_image_free(&image);
    return unexpected(why);
  }
  // Asking for RGBA makes libpng convert grey, palette or other layouts to 4 bytes a pixel.
  image.format = PNG_FORMAT_RGBA;
  Image out(static_cast<int>(image.width), static_cast<int>(image.height));
  // A file whose header gives a zero side fails here rather than loading as an empty Image.
  if (out.empty() ||
      png_image_finish_read(&image, nullptr, out.bytes_.data(),
                            static_cast<png_int_32>(out.bytesPerRow()), nullptr) == 0) {
    std::string why = out.empty() ? "empty image" : image.message;
    png_image_free(&image);
    return unexpected(why);
  }
  return out;
}

}  // namespace tzsdk::gpu
