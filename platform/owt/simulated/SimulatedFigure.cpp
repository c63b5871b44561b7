/*
 * Draws the virtual human into an NV12 frame twice the picture's height. A Pose places the
 * figure's ellipses and neck rectangle for one frame, swaying with the frame index and opening the
 * mouth while it talks. colour picks a sample's colour, front part first; coverage gives its
 * opacity; span limits the work to the columns a row can touch. draw writes picture luma to the
 * upper half, opacity as mask luma to the lower half, then the chroma plane, with background
 * chroma below the picture.
 */
#include "platform/owt/simulated/SimulatedFigure.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

namespace tzsdk::owt {
namespace {

struct Yuv {
  std::uint8_t y;
  std::uint8_t u;
  std::uint8_t v;
};

// BT.601, video range.
constexpr Yuv fromRgb(double r, double g, double b) {
  // The cast truncates, so the 0.5 added to each offset makes it round to nearest; black, for
  // example, gives Y 16 and U and V 128.
  return {static_cast<std::uint8_t>(16.5 + 0.257 * r + 0.504 * g + 0.098 * b),
          static_cast<std::uint8_t>(128.5 - 0.148 * r - 0.291 * g + 0.439 * b),
          static_cast<std::uint8_t>(128.5 + 0.439 * r - 0.368 * g - 0.071 * b)};
}

constexpr Yuv kBackground = fromRgb(0, 0, 0);
constexpr Yuv kSkin = fromRgb(236, 188, 156);
constexpr Yuv kHair = fromRgb(72, 46, 30);
constexpr Yuv kEye = fromRgb(28, 28, 40);
constexpr Yuv kMouth = fromRgb(150, 36, 48);
constexpr Yuv kShirt = fromRgb(40, 92, 204);

// An axis-aligned ellipse in pixels.
struct Ellipse {
  double cx, cy, rx, ry;
  // Approximate signed distance in pixels: negative inside.
  double distance(double x, double y) const {
    // The normalised radial distance is scaled by the smaller radius, so the result is exact for a
    // circle and only approximate for a stretched ellipse; on a circle of radius 10, a point 15
    // from the centre gives 5.
    const double dx = (x - cx) / rx;
    const double dy = (y - cy) / ry;
    return (std::sqrt(dx * dx + dy * dy) - 1.0) * std::min(rx, ry);
  }
  bool contains(double x, double y) const {
    const double dx = (x - cx) / rx;
    const double dy = (y - cy) / ry;
    return dx * dx + dy * dy <= 1.0;
  }
};

// The figure's parts for one frame, in picture pixels.
struct Pose {
  Ellipse head, hair, leftEye, rightEye, mouth, body;
  double neckLeft, neckRight, neckTop, neckBottom;

  Pose(int width, int height, long frameIndex, bool talking) {
    const double w = width;
    const double h = height;
    // The head drifts sideways by up to 1.5% of the width, completing one full sway every 50
    // frames.
    const double sway = 0.015 * w * std::sin(2 * std::numbers::pi * frameIndex / 50.0);
    const double cx = 0.5 * w + sway;
    head = {cx, 0.30 * h, 0.18 * w, 0.12 * h};
    hair = {cx, 0.255 * h, 0.19 * w, 0.09 * h};
    leftEye = {cx - 0.065 * w, 0.285 * h, 0.022 * w, 0.012 * h};
    rightEye = {cx + 0.065 * w, 0.285 * h, 0.022 * w, 0.012 * h};
    const double opening = SimulatedFigure::mouthOpening(frameIndex, talking);
    mouth = {cx, 0.355 * h, 0.05 * w, 0.004 * h + 0.022 * h * opening};
    // The body moves half as far as the head and is centred low, so only its upper part falls
    // inside the picture.
    body = {0.5 * w + 0.5 * sway, 0.98 * h, 0.44 * w, 0.47 * h};
    neckLeft = cx - 0.055 * w;
    neckRight = cx + 0.055 * w;
    neckTop = 0.38 * h;
    neckBottom = 0.53 * h;
  }

  bool inNeck(double x, double y) const {
    return x >= neckLeft && x <= neckRight && y >= neckTop && y <= neckBottom;
  }

  // Colour at a point, front parts first; absent (background) outside the figure.
  const Yuv* colour(double x, double y) const {
    if (head.contains(x, y)) {
      if (mouth.contains(x, y)) return &kMouth;
      if (leftEye.contains(x, y) || rightEye.contains(x, y)) return &kEye;
      // Hair shows only on the upper half of its ellipse and only inside the head, so it never
      // sticks out of the silhouette.
      if (hair.contains(x, y) && y < hair.cy) return &kHair;
      return &kSkin;
    }
    // The neck is tested after the head, so the chin covers it.
    if (inNeck(x, y)) return &kSkin;
    if (body.contains(x, y)) return &kShirt;
    return nullptr;
  }

  // Opacity with a one-pixel soft edge along the silhouette.
  double coverage(double x, double y) const {
    // The neck has a hard edge. Elsewhere the nearer of head and body decides: d = 0 on the
    // outline gives 0.5, half a pixel inside gives 1, and half a pixel outside gives 0.
    if (inNeck(x, y)) return 1.0;
    const double d = std::min(head.distance(x, y), body.distance(x, y));
    return std::clamp(0.5 - d, 0.0, 1.0);
  }

  // Columns of row `y` that may be (partly) covered; everything else is background.
  std::pair<double, double> span(double y) const {
    double left = 1e9;
    double right = -1e9;
    const auto widen = [&](const Ellipse& e) {
      // reach is one pixel beyond the outline, measured by the smaller radius, which covers the
      // half-pixel soft edge; the +1.0 below adds another pixel sideways.
      const double reach = 1.0 + 1.0 / std::min(e.rx, e.ry);  // the soft edge's half pixel
      const double dy = (y - e.cy) / e.ry;
      // A row clear of both ellipses and the neck keeps left 1e9 and right -1e9, so every column
      // falls outside and is drawn as background.
      if (std::abs(dy) >= reach) return;
      const double half = e.rx * std::sqrt(reach * reach - dy * dy) + 1.0;
      left = std::min(left, e.cx - half);
      right = std::max(right, e.cx + half);
    };
    widen(head);
    widen(body);
    if (y >= neckTop && y <= neckBottom) {
      left = std::min(left, neckLeft);
      right = std::max(right, neckRight);
    }
    return {left, right};
  }
};

}  // namespace

double SimulatedFigure::mouthOpening(long frameIndex, bool talking) {
  // When talking, the opening follows a raised cosine: 0 at frame 0, 1 at frame 4, and 0 again at
  // frame 8.
  if (!talking) return 0.0;
  // About three syllables a second at 25 frames a second.
  return 0.5 - 0.5 * std::cos(2 * std::numbers::pi * frameIndex / 8.0);
}

void SimulatedFigure::draw(video::PixelBuffer& frame, long frameIndex, bool talking) {
  const int width = frame.width();
  const int pictureHeight = frame.height() / 2;
  // A frame with fewer than two columns or picture rows is left untouched.
  if (width < 2 || pictureHeight < 2) return;
  const Pose pose(width, pictureHeight, frameIndex, talking);
  const video::Plane luma = frame.plane(0);
  const video::Plane chroma = frame.plane(1);

  for (int y = 0; y < pictureHeight; ++y) {
    const auto picture = luma.row(y);
    // Mask row y sits pictureHeight rows below its picture row, in the same luma plane.
    const auto mask = luma.row(pictureHeight + y);
    const double py = y + 0.5;
    const auto [left, right] = pose.span(py);
    for (int x = 0; x < width; ++x) {
      const double px = x + 0.5;
      // Outside the span, the pixel is background and fully transparent without testing any shape.
      if (px < left || px > right) {
        picture[x] = kBackground.y;
        mask[x] = kTransparentLuma;
        continue;
      }
      const Yuv* c = pose.colour(px, py);
      picture[x] = (c ? *c : kBackground).y;
      const double alpha = pose.coverage(px, py);
      // Opacity 0..1 maps linearly onto mask luma 16..235 and is then rounded; 0.5 gives 125.5,
      // which rounds to 126.
      mask[x] = static_cast<std::uint8_t>(
          std::lround(kTransparentLuma + alpha * (kOpaqueLuma - kTransparentLuma)));
    }
  }
  const int chromaWidth = chroma.width;
  // Each chroma row covers two luma rows, so only the first pictureHeight / 2 rows belong to the
  // picture; the mask rows below them get background chroma.
  const int pictureChromaRows = pictureHeight / 2;
  for (int cy = 0; cy < chroma.height; ++cy) {
    const auto row = chroma.row(cy);
    const auto [left, right] = pose.span(2.0 * cy + 1.0);
    for (int cx = 0; cx < chromaWidth; ++cx) {
      Yuv c = kBackground;
      // Each chroma sample is taken at the centre of its 2×2 luma block.
      if (cy < pictureChromaRows && 2.0 * cx + 1.0 >= left && 2.0 * cx + 1.0 <= right) {
        if (const Yuv* found = pose.colour(2.0 * cx + 1.0, 2.0 * cy + 1.0)) c = *found;
      }
      // U and V are interleaved in one plane, two bytes per chroma sample.
      row[2 * cx] = c.u;
      row[2 * cx + 1] = c.v;
    }
  }
}

}  // namespace tzsdk::owt
