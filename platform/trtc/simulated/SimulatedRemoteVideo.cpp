#include "platform/trtc/simulated/SimulatedRemoteVideo.h"

namespace tzsdk::trtc {

bool SimulatedRemoteVideo::isFigure(int x, int y) const {
  // Pixel centres against shapes given as fractions of the picture.
  const double u = (x + 0.5) / width;
  const double v = (y + 0.5) / height;
  const double headU = (u - 0.5) / 0.18;
  const double headV = (v - 0.3) / 0.14;
  const bool head = headU * headU + headV * headV <= 1.0;
  const bool body = u >= 0.2 && u <= 0.8 && v >= 0.5;
  return head || body;
}

std::shared_ptr<video::PixelBuffer> SimulatedRemoteVideo::makeFrame() const {
  if (width < 2 || height < 2 || width % 2 != 0 || height % 2 != 0) return nullptr;
  auto frame = video::PixelBuffer::makeNV12(width, alphaMask ? height * 2 : height);
  if (!frame) return nullptr;
  const video::Plane luma = frame->plane(0);
  const video::Plane chroma = frame->plane(1);
  for (int y = 0; y < height; ++y) {
    const auto pictureRow = luma.row(y);
    for (int x = 0; x < width; ++x) {
      const bool inFigure = isFigure(x, y);
      pictureRow[x] = inFigure ? figure.y : background.y;
      if (alphaMask) luma.row(height + y)[x] = inFigure ? kOpaqueLuma : kTransparentLuma;
    }
  }
  // Chroma from the top-left sample of each 2 × 2 block; the mask's rows stay neutral.
  for (int y = 0; y < height / 2; ++y) {
    const auto row = chroma.row(y);
    for (int x = 0; x < width / 2; ++x) {
      const Nv12Colour& colour = isFigure(2 * x, 2 * y) ? figure : background;
      row[2 * x] = colour.cb;
      row[2 * x + 1] = colour.cr;
    }
  }
  return frame;
}

}  // namespace tzsdk::trtc
