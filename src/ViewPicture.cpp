#include "src/ViewPicture.h"

#include "platform/gpu/ViewSnapshot.h"

namespace tzsdk {
namespace {

constexpr int kCheckerCell = 16;

gpu::Rgba checker(int x, int y) {
  const bool light = ((x / kCheckerCell) + (y / kCheckerCell)) % 2 == 0;
  const std::uint8_t v = light ? 204 : 153;
  return {v, v, v, 255};
}

std::uint8_t blend(std::uint8_t top, std::uint8_t bottom, int alpha) {
  return static_cast<std::uint8_t>((top * alpha + bottom * (255 - alpha) + 127) / 255);
}

}  // namespace

gpu::Image viewPicture(const ui::View& view, bool checkerboard) {
  gpu::Image image = gpu::ViewSnapshot::render(view, view.contentScaleFactor());
  if (!checkerboard) return image;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const gpu::Rgba top = image.pixel(x, y);
      const gpu::Rgba under = checker(x, y);
      image.setPixel(x, y, {blend(top.red, under.red, top.alpha),
                            blend(top.green, under.green, top.alpha),
                            blend(top.blue, under.blue, top.alpha), 255});
    }
  }
  return image;
}

bool writeViewPicture(const ui::View& view, const std::string& path, bool checkerboard) {
  const gpu::Image image = viewPicture(view, checkerboard);
  return !image.empty() && image.savePng(path);
}

}  // namespace tzsdk
