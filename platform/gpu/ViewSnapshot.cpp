#include "platform/gpu/ViewSnapshot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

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
    if (c.alpha == 1.0) {
      // Opaque: "over" gives the colour itself whatever lies below.
      std::uint8_t colour[4] = {0, 0, 0, 0};
      blendOver(colour, c.red, c.green, c.blue, c.alpha);
      for (int y = rect.y0; y < rect.y1; ++y) {
        for (int x = rect.x0; x < rect.x1; ++x) std::memcpy(pixelAt(x, y), colour, 4);
      }
      return;
    }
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
    // The source column of each image column, worked out once for all rows.
    columns_.clear();
    for (int x = rect.x0; x < rect.x1; ++x) {
      columns_.push_back(std::clamp(static_cast<int>((x + 0.5 - left) / width * source.width()),
                                    0, source.width() - 1));
    }
    const std::uint8_t* const sourceBytes = source.bytes().data();
    for (int y = rect.y0; y < rect.y1; ++y) {
      const int sy = std::clamp(static_cast<int>((y + 0.5 - top) / height * source.height()), 0,
                                source.height() - 1);
      const std::uint8_t* const sourceRow = sourceBytes + sy * source.bytesPerRow();
      std::uint8_t* dst = pixelAt(rect.x0, y);
      for (const int sx : columns_) {
        const std::uint8_t* const s = sourceRow + static_cast<std::size_t>(sx) * 4;
        // "Over" leaves the pixel as it is under a transparent sample, and gives the sample
        // itself when it is opaque or lies over nothing; only the rest needs the arithmetic.
        if (s[3] == 255 || (dst[3] == 0 && s[3] != 0)) {
          std::memcpy(dst, s, 4);
        } else if (s[3] != 0) {
          blendOver(dst, s[0] / 255.0, s[1] / 255.0, s[2] / 255.0, s[3] / 255.0);
        }
        dst += 4;
      }
    }
  }

  std::uint8_t* pixelAt(int x, int y) {
    return image_.bytes().data() + (static_cast<std::size_t>(y) * image_.width() + x) * 4;
  }

  Image& image_;
  double scale_;
  std::vector<int> columns_;
};

}  // namespace

Image ViewSnapshot::render(const ui::View& root, double scale) {
  Image image;
  render(root, scale, image);
  return image;
}

void ViewSnapshot::render(const ui::View& root, double scale, Image& image) {
  const ui::Rect b = root.bounds();
  const double w = b.width * scale;
  const double h = b.height * scale;
  if (!std::isfinite(w) || !std::isfinite(h) || w < 1 || h < 1 || w > 32768 || h > 32768) {
    image.reset(0, 0);
    return;
  }
  image.reset(static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h)));
  Painter painter(image, scale);
  // The root paints at its own origin, whatever its frame says about its superview.
  painter.paint(root, 0, 0);
}

}  // namespace tzsdk::gpu
