#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "platform/gpu/Device.h"
#include "platform/gpu/Image.h"
#include "platform/owt/VideoFrame.h"
#include "platform/video/PixelBuffer.h"

namespace tzsdk::test {

// One draw call of a render view at its default 60 frames a second.
inline constexpr std::chrono::nanoseconds kFrameInterval{1'000'000'000 / 60};

struct Yuv {
  std::uint8_t y = 16;
  std::uint8_t cb = 128;
  std::uint8_t cr = 128;
};

// BT.601 video range, written independently of the shader so the tests check it.
inline Yuv yuvFromRgb(int r, int g, int b) {
  const auto clampByte = [](double v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
  };
  return {clampByte(16 + 0.256788 * r + 0.504129 * g + 0.097906 * b),
          clampByte(128 - 0.148223 * r - 0.290993 * g + 0.439216 * b),
          clampByte(128 + 0.439216 * r - 0.367788 * g - 0.071427 * b)};
}

inline gpu::Rgba rgbFromYuv(Yuv c, std::uint8_t alpha = 255) {
  const double y = (c.y - 16) * 255.0 / 219.0;
  const double cb = (c.cb - 128) * 255.0 / 224.0;
  const double cr = (c.cr - 128) * 255.0 / 224.0;
  const auto clampByte = [](double v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
  };
  return {clampByte(y + 1.402 * cr), clampByte(y - 0.344136 * cb - 0.714136 * cr),
          clampByte(y + 1.772 * cb), alpha};
}

// Luma in video range for an alpha from 0 to 1.
inline std::uint8_t maskLuma(double alpha) {
  return static_cast<std::uint8_t>(std::lround(16 + 219 * alpha));
}

// An NV12 frame whose every sample comes from `at(x, y)`; chroma from the top-left sample of
// each 2 × 2 block.
inline std::shared_ptr<video::PixelBuffer> paintFrame(int width, int height,
                                                      const std::function<Yuv(int, int)>& at) {
  auto buffer = video::PixelBuffer::makeNV12(width, height);
  const video::Plane luma = buffer->plane(0);
  const video::Plane chroma = buffer->plane(1);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) luma.row(y)[x] = at(x, y).y;
  }
  for (int y = 0; y < chroma.height; ++y) {
    for (int x = 0; x < chroma.width; ++x) {
      const Yuv c = at(2 * x, 2 * y);
      chroma.row(y)[2 * x] = c.cb;
      chroma.row(y)[2 * x + 1] = c.cr;
    }
  }
  return buffer;
}

inline std::shared_ptr<video::PixelBuffer> solidFrame(int width, int height, Yuv colour) {
  return paintFrame(width, height, [colour](int, int) { return colour; });
}

inline std::shared_ptr<const owt::VideoFrame> owtFrame(
    std::shared_ptr<video::PixelBuffer> pixelBuffer) {
  return std::make_shared<const owt::VideoFrame>(
      std::make_shared<owt::PixelVideoFrameBuffer>(std::move(pixelBuffer)), 0);
}

// Channels within `tolerance` of each other (GPU arithmetic and 8-bit rounding).
inline ::testing::AssertionResult near(gpu::Rgba actual, gpu::Rgba expected, int tolerance = 3) {
  const auto off = [&](int a, int e) { return std::abs(a - e) > tolerance; };
  if (off(actual.red, expected.red) || off(actual.green, expected.green) ||
      off(actual.blue, expected.blue) || off(actual.alpha, expected.alpha)) {
    return ::testing::AssertionFailure()
           << "got (" << int(actual.red) << ", " << int(actual.green) << ", " << int(actual.blue)
           << ", " << int(actual.alpha) << "), expected (" << int(expected.red) << ", "
           << int(expected.green) << ", " << int(expected.blue) << ", " << int(expected.alpha)
           << ")";
  }
  return ::testing::AssertionSuccess();
}

// The GPU every render test runs on (llvmpipe where there is no GPU).
inline std::shared_ptr<gpu::Device> requireDevice() {
  auto device = gpu::createSystemDefaultDevice();
  EXPECT_TRUE(device) << "no OpenGL ES 3 device: " << gpu::systemDefaultDeviceError();
  return device;
}

}  // namespace tzsdk::test
