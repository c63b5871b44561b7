#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gpu/ViewSnapshot.h"
#include "render/RendererFixture.h"

namespace tzsdk {
namespace {

using test::near;
using test::rgbFromYuv;
using test::Yuv;
using test::yuvFromRgb;

// A 64 × 64 picture over its 64 × 64 mask: red top-left, green top-right, blue bottom half;
// the mask opaque over the red, half over the green, a quarter over the blue.
const Yuv kRed = yuvFromRgb(255, 0, 0);
const Yuv kGreen = yuvFromRgb(0, 255, 0);
const Yuv kBlue = yuvFromRgb(0, 0, 255);
constexpr int kSide = 64;

double maskAlpha(int x, int y) {
  if (y >= kSide / 2) return 0.25;
  return x < kSide / 2 ? 1.0 : 0.5;
}

std::uint8_t alphaByte(double alpha) {
  // What the shader makes of the mask's luma: video range back to 0..1.
  const double luma = test::maskLuma(alpha);
  return static_cast<std::uint8_t>(std::lround((luma - 16) / 219 * 255));
}

std::shared_ptr<video::PixelBuffer> maskedFrame() {
  return test::paintFrame(kSide, 2 * kSide, [](int x, int y) {
    if (y >= kSide) return Yuv{test::maskLuma(maskAlpha(x, y - kSide)), 128, 128};
    if (y >= kSide / 2) return kBlue;
    return x < kSide / 2 ? kRed : kGreen;
  });
}

class RenderPixels : public test::RendererFixture {};

TEST_F(RenderPixels, MaskedFrameShowsThePictureUprightWithTheMaskAsAlpha) {
  const auto render = owtRender(true, {kSide, kSide});
  report(*render, {kSide, 2 * kSide});
  render->renderFrame(test::owtFrame(maskedFrame()));
  drawFrames();
  const auto image = render->renderView()->presentedImage();
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width(), kSide);
  ASSERT_EQ(image->height(), kSide);

  struct Probe {
    int x, y;
    Yuv colour;
  };
  // Quadrant centres, and the rows next to the picture's edges (the mask must never show).
  const std::vector<Probe> probes = {
      {16, 16, kRed}, {48, 16, kGreen}, {32, 48, kBlue}, {0, 0, kRed},
      {63, 0, kGreen}, {0, 63, kBlue},  {63, 63, kBlue}, {30, 30, kRed},
  };
  for (const auto& p : probes) {
    EXPECT_TRUE(near(image->pixel(p.x, p.y), rgbFromYuv(p.colour, alphaByte(maskAlpha(p.x, p.y)))))
        << "at " << p.x << "," << p.y;
  }
}

// The same frame in planes that live elsewhere, with rows wider than the picture: luma rows of
// 70 bytes (a whole number of samples) and chroma rows of 67 bytes (not a whole number of
// sample pairs), as decoders hand them over.
struct ForeignPlanes {
  std::vector<std::uint8_t> luma;
  std::vector<std::uint8_t> chroma;
  static constexpr int kLumaStride = 70;
  static constexpr int kChromaStride = 67;
};

std::shared_ptr<video::PixelBuffer> wrappedCopy(const video::PixelBuffer& source,
                                                std::weak_ptr<const void>& watched) {
  auto planes = std::make_shared<ForeignPlanes>();
  const auto y = source.plane(0);
  const auto uv = source.plane(1);
  planes->luma.assign(static_cast<std::size_t>(ForeignPlanes::kLumaStride) * y.height, 0);
  planes->chroma.assign(static_cast<std::size_t>(ForeignPlanes::kChromaStride) * uv.height, 0);
  for (int row = 0; row < y.height; ++row) {
    std::copy_n(y.row(row).data(), y.width,
                planes->luma.data() + static_cast<std::size_t>(row) * ForeignPlanes::kLumaStride);
  }
  for (int row = 0; row < uv.height; ++row) {
    std::copy_n(uv.row(row).data(), 2 * uv.width,
                planes->chroma.data() +
                    static_cast<std::size_t>(row) * ForeignPlanes::kChromaStride);
  }
  const video::ConstPlane luma{planes->luma.data(), y.width, y.height, ForeignPlanes::kLumaStride};
  const video::ConstPlane chroma{planes->chroma.data(), uv.width, uv.height,
                                 ForeignPlanes::kChromaStride};
  watched = planes;
  return video::PixelBuffer::wrapNV12(source.width(), source.height(), luma, chroma,
                                      std::move(planes));
}

TEST_F(RenderPixels, PlanesShownWhereTheyLiveWithWideRowsDrawLikeOwnedOnes) {
  const auto render = owtRender(true, {kSide, kSide});
  report(*render, {kSide, 2 * kSide});
  const auto owned = maskedFrame();
  render->renderFrame(test::owtFrame(owned));
  drawFrames();
  const auto expected = render->renderView()->presentedImage();
  ASSERT_TRUE(expected);

  std::weak_ptr<const void> planes;
  auto wrapped = wrappedCopy(*owned, planes);
  ASSERT_TRUE(wrapped);
  EXPECT_FALSE(wrapped->isWritable());
  render->renderFrame(test::owtFrame(std::move(wrapped)));
  drawFrames();
  const auto image = render->renderView()->presentedImage();
  ASSERT_TRUE(image);
  EXPECT_EQ(render->renderView()->presentedFrameCount(), 2u);
  for (int y = 0; y < kSide; y += 3) {
    for (int x = 0; x < kSide; x += 3) {
      ASSERT_TRUE(near(image->pixel(x, y), expected->pixel(x, y), 1)) << "at " << x << "," << y;
    }
  }
  EXPECT_TRUE(planes.expired()) << "the planes' owner goes once the frame is drawn";
}

TEST_F(RenderPixels, WithoutTheMaskFlagTheWholeFrameIsDrawnOpaque) {
  const auto render = owtRender(false, {kSide, 2 * kSide});
  report(*render, {kSide, 2 * kSide});
  render->renderFrame(test::owtFrame(maskedFrame()));
  drawFrames();
  const auto image = render->renderView()->presentedImage();
  ASSERT_TRUE(image);
  ASSERT_EQ(image->height(), 2 * kSide);
  EXPECT_TRUE(near(image->pixel(16, 16), rgbFromYuv(kRed)));
  EXPECT_TRUE(near(image->pixel(48, 16), rgbFromYuv(kGreen)));
  EXPECT_TRUE(near(image->pixel(32, 48), rgbFromYuv(kBlue)));
  // The mask half, drawn as the picture it is not: grey levels, fully opaque.
  EXPECT_TRUE(near(image->pixel(16, 80), rgbFromYuv({test::maskLuma(1.0), 128, 128})));
  EXPECT_TRUE(near(image->pixel(48, 80), rgbFromYuv({test::maskLuma(0.5), 128, 128})));
  EXPECT_TRUE(near(image->pixel(32, 120), rgbFromYuv({test::maskLuma(0.25), 128, 128})));
}

TEST_F(RenderPixels, HostSnapshotCompositesTheFigureOverTheBackgroundInItsFrame) {
  // 64 × 96 container: the square picture sits 16 points down, letterboxed.
  const auto render = owtRender(true, {kSide, 96}, 2);
  host_->setBackgroundColor({1, 1, 1, 1});
  report(*render, {kSide, 2 * kSide});
  render->renderFrame(test::owtFrame(maskedFrame()));
  drawFrames();

  const auto image = gpu::ViewSnapshot::render(*host_, 2);
  ASSERT_EQ(image.width(), 128);
  ASSERT_EQ(image.height(), 192);
  const auto over = [](gpu::Rgba top) {
    const double a = top.alpha / 255.0;
    const auto mix = [&](int c) {
      return static_cast<std::uint8_t>(std::lround(c * a + 255 * (1 - a)));
    };
    return gpu::Rgba{mix(top.red), mix(top.green), mix(top.blue), 255};
  };
  EXPECT_EQ(image.pixel(64, 10), (gpu::Rgba{255, 255, 255, 255})) << "above the picture";
  EXPECT_EQ(image.pixel(64, 185), (gpu::Rgba{255, 255, 255, 255})) << "below the picture";
  // Picture (x, y) in points lands at ((x) * 2, (16 + y) * 2) pixels.
  EXPECT_TRUE(near(image.pixel(32, 64), over(rgbFromYuv(kRed, 255))));
  EXPECT_TRUE(near(image.pixel(96, 64), over(rgbFromYuv(kGreen, alphaByte(0.5)))));
  EXPECT_TRUE(near(image.pixel(64, 128), over(rgbFromYuv(kBlue, alphaByte(0.25)))));
}

}  // namespace
}  // namespace tzsdk
