#pragma once

#include <cstdint>
#include <memory>

#include "platform/video/PixelBuffer.h"

namespace tzsdk::trtc {

// A colour as NV12 samples (video range).
struct Nv12Colour {
  std::uint8_t y = 16;
  std::uint8_t cb = 128;
  std::uint8_t cr = 128;
  bool operator==(const Nv12Colour&) const = default;
};

// The camera of a remote user in the simulated cloud: a still figure (a head over a body) in
// one colour on a background of another. With `alphaMask` each frame is twice as tall as the
// picture: the picture fills the upper half and its alpha the lower half as luma (235 where
// the figure is, 16 elsewhere), the lower half's chroma neutral.
struct SimulatedRemoteVideo {
  static constexpr std::uint8_t kOpaqueLuma = 235;
  static constexpr std::uint8_t kTransparentLuma = 16;

  int width = 360;   // picture size in pixels, each at least 2 and even
  int height = 640;
  bool alphaMask = false;
  Nv12Colour figure{157, 77, 170};       // an orange
  Nv12Colour background{41, 240, 110};   // a blue

  // Whether picture pixel (x, y) belongs to the figure.
  bool isFigure(int x, int y) const;
  // One frame as the cloud decodes it; absent for a size the frame cannot have.
  std::shared_ptr<video::PixelBuffer> makeFrame() const;

  bool operator==(const SimulatedRemoteVideo&) const = default;
};

}  // namespace tzsdk::trtc
