#pragma once

#include "platform/video/PixelBuffer.h"

namespace tzsdk::owt {

// Draws the simulated conference's virtual human: a figure (hair, face, eyes, mouth, neck,
// shirt) on a transparent background, swaying a little, its mouth opening and closing while it
// talks. A frame is twice as tall as the picture: the picture fills the upper half and its
// alpha fills the lower half as luma (16 transparent ... 235 opaque, video range), the lower
// half's chroma neutral.
class SimulatedFigure {
 public:
  SimulatedFigure() = delete;

  // `frame` must be at least 2 × 4 pixels with an even height; the picture is its upper half.
  static void draw(video::PixelBuffer& frame, long frameIndex, bool talking);

  // How far the mouth is open at `frameIndex`, 0 (closed) to 1.
  static double mouthOpening(long frameIndex, bool talking);

  // Mask luma of a transparent and of an opaque pixel.
  static constexpr int kTransparentLuma = 16;
  static constexpr int kOpaqueLuma = 235;
};

}  // namespace tzsdk::owt
