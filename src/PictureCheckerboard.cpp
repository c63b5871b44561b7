/*
 * Lays a straight-alpha RGBA picture over a grey checkerboard in place: each pixel's colour is
 * blended with its cell's grey by its alpha, and every pixel ends opaque.
 */
#include "src/PictureCheckerboard.h"

#include <cstdint>

namespace tzsdk {
namespace {

constexpr int kCheckerCell = 16;

std::uint8_t checker(int x, int y) {
  // Cells are 16 by 16; at (20, 5) the cell sum is 1 + 0, which is odd, so the pixel gets the
  // darker grey 153.
  const bool light = ((x / kCheckerCell) + (y / kCheckerCell)) % 2 == 0;
  return light ? 204 : 153;
}

std::uint8_t blend(std::uint8_t top, std::uint8_t bottom, int alpha) {
  // Rounds to the nearest value: alpha 0 gives the board's grey, and alpha 255 gives the picture's
  // own value.
  return static_cast<std::uint8_t>((top * alpha + bottom * (255 - alpha) + 127) / 255);
}

}  // namespace

void putOverCheckerboard(gpu::Image& image) {
  std::uint8_t* p = image.bytes().data();
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x, p += 4) {
      const int alpha = p[3];
      if (alpha == 255) continue;  // an opaque pixel hides the board
      const std::uint8_t under = checker(x, y);
      p[0] = blend(p[0], under, alpha);
      p[1] = blend(p[1], under, alpha);
      p[2] = blend(p[2], under, alpha);
      p[3] = 255;
    }
  }
}

}  // namespace tzsdk
