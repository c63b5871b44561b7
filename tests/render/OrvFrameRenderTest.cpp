/*
 * Drives OrvFrameRender, which the fixture builds inside its container view and which takes frames
 * through onRenderVideoFrame. Unlike the owt renderer it sizes and attaches its view in make, from
 * the picture size it is given, so there is no size report to wait for. The fixture's drawFrames
 * runs the draws and records them in draws_; the tests check the fitted view frame, what is queued
 * or logged, the masked viewport, stretching of frames of another size, and the renderer's
 * behaviour when no GPU is available.
 */
#include <gtest/gtest.h>

#include "render/RendererFixture.h"

namespace tzsdk {
namespace {

using test::solidFrame;
using test::yuvFromRgb;

class FrameRender : public test::RendererFixture {
 protected:
  std::shared_ptr<OrvFrameRender> frameRender(bool hasMask, std::int64_t width,
                                              std::int64_t height, ui::Size container,
                                              double scale = 1) {
    // The container must exist at the given size and scale before make, which attaches the view to
    // container_.
    makeContainer(container, scale);
    return OrvFrameRender::make(container_, hasMask, width, height);
  }
  static trtc::TrtcVideoFrame trtcFrame(std::shared_ptr<video::PixelBuffer> buffer) {
    trtc::TrtcVideoFrame frame;
    // A null buffer gives a 0 × 0 frame whose pixelBuffer stays null, the case the renderer logs.
    frame.width = buffer ? buffer->width() : 0;
    frame.height = buffer ? buffer->height() : 0;
    frame.pixelBuffer = std::move(buffer);
    return frame;
  }
};

TEST_F(FrameRender, BuildsItsViewAtOnceFromTheGivenPictureSize) {
  struct Case {
    bool hasMask;
    std::int64_t width, height;
    ui::Size container;
    ui::Rect expected;
  };
  // 1920 × 1080 across 390 points is 390 × 1080 / 1920 = 219.375 tall, centred at y = (844 −
  // 219.375) / 2 = 312.3125. For 1080 × 1920 the height is 390 × 1920 / 1080 ≈ 693.33 and y ≈
  // 75.33.
  const std::vector<Case> cases = {
      {false, 1920, 1080, {390, 844}, {0, 312.3125, 390, 219.375}},
      // The height is the picture's with the mask too: never halved.
      {true, 1920, 1080, {390, 844}, {0, 312.3125, 390, 219.375}},
      {false, 1920, 1080, {1024, 768}, {0, 96, 1024, 576}},
      {false, 1080, 1920, {390, 844}, {0, 75.33333333333333, 390, 693.3333333333334}},
      {true, 1080, 1920, {390, 844}, {0, 75.33333333333333, 390, 693.3333333333334}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " in " +
                 c.container.description() + (c.hasMask ? " with mask" : ""));
    const auto render = frameRender(c.hasMask, c.width, c.height, c.container);
    ASSERT_TRUE(render->renderView());
    const ui::Rect frame = render->renderView()->frame();
    EXPECT_NEAR(frame.x, c.expected.x, 1e-9);
    EXPECT_NEAR(frame.y, c.expected.y, 1e-9);
    EXPECT_NEAR(frame.width, c.expected.width, 1e-9);
    EXPECT_NEAR(frame.height, c.expected.height, 1e-9);
    // The new view is added as the container's last subview.
    EXPECT_EQ(container_->subviews().back(), render->renderView());
    EXPECT_TRUE(render->pipelineState());
    EXPECT_TRUE(render->commandQueue());
    EXPECT_TRUE(render->vertices());
    // The mask buffer exists even when hasMask is false.
    EXPECT_TRUE(render->isMask());
    EXPECT_TRUE(render->textureCache());
    EXPECT_EQ(render->numVertices(), 6);
  }
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(FrameRender, AFrameWithoutAPixelBufferIsLoggedAndNotQueued) {
  const auto render = frameRender(true, 64, 64, {64, 64});
  // The first frame has a pixel buffer and is queued; the second has none and is logged and
  // dropped, leaving one waiting.
  render->onRenderVideoFrame(trtcFrame(solidFrame(64, 128, {})), std::string("user"), 0);
  render->onRenderVideoFrame(trtcFrame(nullptr), std::nullopt, 0);
  EXPECT_EQ(render->waitingFrameCount(), 1u);
  EXPECT_EQ(log_.lines(), (std::vector<test::LogCapture::Line>{
                              {OrvLogLevel::info, "获取pixelbuffer失败"}}));
}

TEST_F(FrameRender, MaskedViewportIsTwiceTheDrawableHeight) {
  const auto render = frameRender(true, 1080, 1920, {390, 844}, 3);
  // At scale 3 the fitted 390 × 693.33 view is 1170 × 2080 pixels; with the mask the viewport is
  // twice as tall, 4160, so only its upper half lands on the drawable.
  EXPECT_EQ(render->viewportSize(), (OrvViewportSize{1170, 2080}));
  render->onRenderVideoFrame(trtcFrame(solidFrame(36, 128, {})), std::nullopt, 0);
  drawFrames();
  ASSERT_EQ(draws_.size(), 1u);
  EXPECT_EQ(std::get<gpu::SetViewportCommand>(draws_[0].commands[0]).viewport,
            (gpu::Viewport{0, 0, 1170, 4160, -1, 1}));
}

TEST_F(FrameRender, FramesOfAnotherSizeAreStretchedIntoTheSameView) {
  const auto render = frameRender(false, 64, 64, {64, 64});
  const auto red = yuvFromRgb(255, 0, 0);
  // A 16 × 48 frame into a 64 × 64 view: corners and centre all come out red within near's
  // tolerance, so the picture is stretched over the whole view and not letterboxed.
  render->onRenderVideoFrame(trtcFrame(solidFrame(16, 48, red)), std::nullopt, 0);
  drawFrames();
  const auto image = render->renderView()->presentedImage();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 64);
  EXPECT_EQ(image->height(), 64);
  for (const auto& [x, y] : {std::pair{0, 0}, {63, 0}, {0, 63}, {63, 63}, {32, 32}}) {
    EXPECT_TRUE(test::near(image->pixel(x, y), test::rgbFromYuv(red))) << x << "," << y;
  }
}

TEST_F(FrameRender, WithoutAGpuNothingIsDrawnAndNothingBreaks) {
  // While noGpu lives the renderer gets no pipeline state; the view is still made, the queued
  // frame is taken and discarded, and nothing is logged.
  test::NoGpuScope noGpu;
  const auto render = frameRender(true, 1080, 1920, {390, 844});
  ASSERT_TRUE(render->renderView());
  EXPECT_EQ(render->pipelineState(), nullptr);
  render->onRenderVideoFrame(trtcFrame(solidFrame(8, 16, {})), std::nullopt, 0);
  drawFrames();
  EXPECT_EQ(render->renderView()->presentedFrameCount(), 0u);
  EXPECT_EQ(render->waitingFrameCount(), 0u);
  EXPECT_TRUE(log_.lines().empty());
}

}  // namespace
}  // namespace tzsdk
