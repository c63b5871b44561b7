#include "platform/gpu/ViewSnapshot.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/gpu/RenderView.h"

namespace tzsdk::gpu {
namespace {

struct PixelRect {
  int x0, y0, x1, y1;  // [x0, x1) × [y0, y1), clipped to the image
};

// Straight-alpha "over": source on top of destination.
void blendOver(std::uint8_t* dst, double r, double g, double b, double a) {
  if (a <= 0) return;
  const double da = dst[3] / 255.0;
  const double outA = a + da * (1.0 - a);
  const auto mix = [&](double src, std::uint8_t d) {
    const double value = (src * a + (d / 255.0) * da * (1.0 - a)) / outA;
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
  };
  dst[0] = mix(r, dst[0]);
  dst[1] = mix(g, dst[1]);
  dst[2] = mix(b, dst[2]);
  dst[3] = static_cast<std::uint8_t>(std::lround(std::clamp(outA, 0.0, 1.0) * 255.0));
}

class Painter {
 public:
  Painter(Image& image, double scale) : image_(image), scale_(scale) {}

  void paint(const ui::View& view, double originX, double originY) {
    const ui::Rect f{originX, originY, view.frame().width, view.frame().height};
    if (const auto rect = pixelRect(f)) {
      const ui::Color c = view.backgroundColor();
      if (c.alpha > 0) fill(*rect, c);
      if (const auto* renderView = dynamic_cast<const RenderView*>(&view)) {
        if (const auto presented = renderView->presentedImage()) draw(*presented, f, *rect);
      }
    }
    for (const auto& child : view.subviews()) {
      paint(*child, originX + child->frame().x, originY + child->frame().y);
    }
  }

 private:
  std::optional<PixelRect> pixelRect(const ui::Rect& r) const {
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) ||
        !std::isfinite(r.height) || r.width <= 0 || r.height <= 0) {
      return std::nullopt;
    }
    const auto edge = [&](double points, int limit) {
      return static_cast<int>(std::clamp(std::round(points * scale_), 0.0,
                                         static_cast<double>(limit)));
    };
    PixelRect p{edge(r.x, image_.width()), edge(r.y, image_.height()),
                edge(r.x + r.width, image_.width()), edge(r.y + r.height, image_.height())};
    if (p.x0 >= p.x1 || p.y0 >= p.y1) return std::nullopt;
    return p;
  }

  void fill(const PixelRect& rect, ui::Color c) {
    for (int y = rect.y0; y < rect.y1; ++y) {
      for (int x = rect.x0; x < rect.x1; ++x) {
        blendOver(pixelAt(x, y), c.red, c.green, c.blue, c.alpha);
      }
    }
  }

  // Nearest sample of `source` stretched over the frame `f` (unclipped, in points).
  void draw(const Image& source, const ui::Rect& f, const PixelRect& rect) {
    if (source.empty()) return;
    const double left = f.x * scale_;
    const double top = f.y * scale_;
    const double width = f.width * scale_;
    const double height = f.height * scale_;
    for (int y = rect.y0; y < rect.y1; ++y) {
      const int sy = std::clamp(static_cast<int>((y + 0.5 - top) / height * source.height()), 0,
                                source.height() - 1);
      for (int x = rect.x0; x < rect.x1; ++x) {
        const int sx = std::clamp(static_cast<int>((x + 0.5 - left) / width * source.width()),
                                  0, source.width() - 1);
        const Rgba s = source.pixel(sx, sy);
        blendOver(pixelAt(x, y), s.red / 255.0, s.green / 255.0, s.blue / 255.0,
                  s.alpha / 255.0);
      }
    }
  }

  std::uint8_t* pixelAt(int x, int y) {
    return image_.bytes().data() + (static_cast<std::size_t>(y) * image_.width() + x) * 4;
  }

  Image& image_;
  double scale_;
};

}  // namespace

Image ViewSnapshot::render(const ui::View& root, double scale) {
  const ui::Rect b = root.bounds();
  const double w = b.width * scale;
  const double h = b.height * scale;
  if (!std::isfinite(w) || !std::isfinite(h) || w < 1 || h < 1 || w > 32768 || h > 32768) {
    return {};
  }
  Image image(static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h)));
  Painter painter(image, scale);
  // The root paints at its own origin, whatever its frame says about its superview.
  painter.paint(root, 0, 0);
  return image;
}

}  // namespace tzsdk::gpu
