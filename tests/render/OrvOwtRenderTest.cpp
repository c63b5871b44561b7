/*
 * Tests the owt renderer, which builds nothing until report delivers the stream's size; it then
 * fits a view into container_, makes its pipeline, vertex and mask buffers and texture cache, and
 * draws at most one queued frame per drawFrames call. Frames enter a bounded queue through
 * renderFrame, and the fixture records each draw in draws_ as a list of encoder commands that the
 * tests check one by one. A later report replaces the view, and broken shader bundles, a missing
 * GPU or an unusable size must each leave the renderer drawing nothing without failing.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "render/RendererFixture.h"
#include "src/render/OrvShaderTypes.h"

namespace tzsdk {
namespace {

using test::owtFrame;
using test::solidFrame;
using test::yuvFromRgb;

class OwtRender : public test::RendererFixture {};

// Compared within 1e-9 because fitted values such as 75.333… come out of a division.
void expectFrame(const ui::Rect& actual, const ui::Rect& expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-9);
  EXPECT_NEAR(actual.y, expected.y, 1e-9);
  EXPECT_NEAR(actual.width, expected.width, 1e-9);
  EXPECT_NEAR(actual.height, expected.height, 1e-9);
}

TEST_F(OwtRender, FitsThePictureIntoTheContainerAtEachSizeReport) {
  struct Case {
    bool hasMask;
    ui::Size report;
    ui::Size container;
    ui::Rect expected;
  };
  // Masked, a reported 720 × 2560 becomes a 720 × 1280 picture. In 1024 × 768 the container is
  // wider than 0.5625, so the height is 768, the width 768 × 0.5625 = 432 and x = (1024 − 432) / 2
  // = 296.
  const std::vector<Case> cases = {
      // The picture is the upper half of a masked frame: 720 × 1280, ratio 0.5625.
      {true, {720, 2560}, {390, 844}, {0, 75.33333333333333, 390, 693.3333333333334}},
      {true, {720, 2560}, {1024, 768}, {296, 0, 432, 768}},
      {false, {720, 1280}, {390, 844}, {0, 75.33333333333333, 390, 693.3333333333334}},
      {false, {720, 1280}, {1024, 768}, {296, 0, 432, 768}},
      // Equal ratios take the full-width branch.
      {true, {720, 2560}, {360, 640}, {0, 0, 360, 640}},
      {false, {720, 1280}, {360, 640}, {0, 0, 360, 640}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report.description() + " in " + c.container.description() +
                 (c.hasMask ? " with mask" : ""));
    const auto render = owtRender(c.hasMask, c.container);
    // No view exists between construction and the first size report.
    EXPECT_EQ(render->renderView(), nullptr) << "nothing is built before the size report";
    report(*render, c.report);
    ASSERT_TRUE(render->renderView());
    expectFrame(render->renderView()->frame(), c.expected);
    EXPECT_EQ(container_->subviews().back(), render->renderView());
    // The view's background is clear.
    EXPECT_EQ(render->renderView()->backgroundColor(), ui::Color::clear());
  }
  // The three masked cases each report 720 × 2560, so that line is logged three times; sizes are
  // printed with one decimal place.
  EXPECT_EQ(log_.count("设置渲染大小(720.0, 2560.0)"), 3u);
  EXPECT_TRUE(log_.contains(OrvLogLevel::info, "设置渲染大小(720.0, 1280.0)"));
}

TEST_F(OwtRender, ViewportIsTheDrawableDoubledInHeightWithTheMask) {
  struct Case {
    bool hasMask;
    ui::Size report;
    gpu::Viewport viewport;
  };
  // At scale 3 on 390 × 844 the fitted view of 390 × 693.33 points gives viewportSize 1170 × 2080;
  // with the mask the viewport height is doubled to 4160.
  const std::vector<Case> cases = {
      {true, {720, 2560}, {0, 0, 1170, 4160, -1, 1}},
      {false, {720, 1280}, {0, 0, 1170, 2080, -1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hasMask ? "with mask" : "without mask");
    // draws_ is cleared per case so that draws_[0] belongs to this case.
    draws_.clear();
    const auto render = owtRender(c.hasMask, {390, 844}, 3);
    report(*render, c.report);
    EXPECT_EQ(render->viewportSize(), (OrvViewportSize{1170, 2080}));
    const int width = static_cast<int>(c.report.width);
    const int height = static_cast<int>(c.report.height);
    // The frame has the reported size, so texture sizes can be checked against it: 720 × 2560 with
    // the mask, 720 × 1280 without.
    render->renderFrame(owtFrame(solidFrame(width, height, yuvFromRgb(0, 0, 255))));
    drawFrames();
    ASSERT_EQ(draws_.size(), 1u);
    const auto& draw = draws_[0];
    // Clear colour (0, 0.5, 0.5, 1), and one present per draw.
    EXPECT_EQ(draw.clearColor, (gpu::ClearColor{0.0, 0.5, 0.5, 1.0}));
    EXPECT_EQ(draw.presented, 1u);
    // The whole draw call, in order, with its bindings.
    ASSERT_EQ(draw.commands.size(), 7u);
    EXPECT_EQ(std::get<gpu::SetViewportCommand>(draw.commands[0]).viewport, c.viewport);
    EXPECT_EQ(std::get<gpu::SetPipelineCommand>(draw.commands[1]).pipelineState,
              render->pipelineState());
    const auto& vertexBuffer = std::get<gpu::SetBufferCommand>(draw.commands[2]);
    EXPECT_EQ(vertexBuffer.stage, gpu::ShaderStage::vertex);
    EXPECT_EQ(vertexBuffer.buffer, render->vertices());
    EXPECT_EQ(vertexBuffer.index, 0u);
    EXPECT_EQ(vertexBuffer.offset, 0u);
    const auto& maskBuffer = std::get<gpu::SetBufferCommand>(draw.commands[3]);
    EXPECT_EQ(maskBuffer.stage, gpu::ShaderStage::fragment);
    // Fragment buffer 0 is the mask flag, the same buffer isMask returns.
    EXPECT_EQ(maskBuffer.buffer, render->isMask());
    EXPECT_EQ(maskBuffer.index, 0u);
    const auto& luma = std::get<gpu::SetTextureCommand>(draw.commands[4]);
    EXPECT_EQ(luma.index, 0u);
    // Luma as one-byte r8Unorm at texture index 0, full size; chroma as two-byte rg8Unorm at index
    // 1, half the width and half the height.
    EXPECT_EQ(luma.texture->pixelFormat(), gpu::PixelFormat::r8Unorm);
    EXPECT_EQ(luma.texture->width(), width);
    EXPECT_EQ(luma.texture->height(), height);
    const auto& chroma = std::get<gpu::SetTextureCommand>(draw.commands[5]);
    EXPECT_EQ(chroma.index, 1u);
    EXPECT_EQ(chroma.texture->pixelFormat(), gpu::PixelFormat::rg8Unorm);
    EXPECT_EQ(chroma.texture->width(), width / 2);
    EXPECT_EQ(chroma.texture->height(), height / 2);
    const auto& triangles = std::get<gpu::DrawCommand>(draw.commands[6]);
    EXPECT_EQ(triangles.primitiveType, gpu::PrimitiveType::triangle);
    EXPECT_EQ(triangles.vertexStart, 0u);
    // Six vertices from vertex 0: the two triangles of the quad.
    EXPECT_EQ(triangles.vertexCount, 6u);
  }
}

TEST_F(OwtRender, BuffersHoldTheQuadAndTheEightByteMaskFlag) {
  for (const bool hasMask : {true, false}) {
    const auto render = owtRender(hasMask);
    report(*render, {64, 128});
    ASSERT_TRUE(render->isMask());
    ASSERT_EQ(render->isMask()->length(), 8u);
    // Starts at −1 so that only a copied 0 or 1 can satisfy the check.
    std::int64_t flag = -1;
    std::memcpy(&flag, render->isMask()->contents(), sizeof flag);
    EXPECT_EQ(flag, hasMask ? 1 : 0);

    ASSERT_TRUE(render->vertices());
    // 192 bytes over six vertices is 32 bytes each, compared byte for byte with kQuadVertices.
    ASSERT_EQ(render->vertices()->length(), 192u);
    EXPECT_EQ(std::memcmp(render->vertices()->contents(), kQuadVertices.data(), 192), 0);
    EXPECT_EQ(render->numVertices(), 6);
    EXPECT_TRUE(render->pipelineState());
    EXPECT_TRUE(render->commandQueue());
    EXPECT_TRUE(render->textureCache());
    // The view draws with the fixture's device.
    EXPECT_EQ(render->renderView()->device(), device_);
  }
  // Vertex 2 is the top-left corner of clip space and of the frame.
  EXPECT_EQ(kQuadVertices[2].position, (std::array<float, 4>{-1, 1, 0, 1}));
  // Texture coordinate (0, 0) at the clip-space top-left means row 0 of the frame is drawn at the
  // top.
  EXPECT_EQ(kQuadVertices[2].textureCoordinate, (std::array<float, 2>{0, 0}));
}

TEST_F(OwtRender, OnlyFramesBackedByAPixelBufferAreQueued) {
  // A frame buffer type other than PixelVideoFrameBuffer, reporting a 4 × 4 size.
  class OtherBuffer : public owt::VideoFrameBuffer {
   public:
    int width() const override { return 4; }
    int height() const override { return 4; }
  };
  const auto render = owtRender(true);
  // Four frames without a usable pixel buffer: a null frame, a null buffer, a foreign buffer type
  // and a pixel wrapper around null; all are dropped.
  render->renderFrame(nullptr);
  render->renderFrame(std::make_shared<const owt::VideoFrame>(nullptr, 0));
  render->renderFrame(std::make_shared<const owt::VideoFrame>(std::make_shared<OtherBuffer>(), 0));
  render->renderFrame(std::make_shared<const owt::VideoFrame>(
      std::make_shared<owt::PixelVideoFrameBuffer>(nullptr), 0));
  EXPECT_EQ(render->waitingFrameCount(), 0u);
  render->renderFrame(owtFrame(solidFrame(4, 8, {})));
  EXPECT_EQ(render->waitingFrameCount(), 1u);
  EXPECT_TRUE(log_.lines().empty()) << "dropped without a log line";
}

TEST_F(OwtRender, ADrawWithNoFrameWaitingPresentsNothing) {
  const auto render = owtRender(true);
  report(*render, {64, 128});
  // Five draws with an empty queue record nothing in draws_.
  drawFrames(5);
  EXPECT_TRUE(draws_.empty());
  EXPECT_EQ(render->renderView()->presentedFrameCount(), 0u);
  EXPECT_EQ(render->waitingFrameCount(), 0u);
}

TEST_F(OwtRender, FramesWaitForTheFirstSizeReportAndDrawOnePerCall) {
  const auto render = owtRender(true);
  render->renderFrame(owtFrame(solidFrame(64, 128, yuvFromRgb(255, 0, 0))));
  render->renderFrame(owtFrame(solidFrame(64, 128, yuvFromRgb(0, 255, 0))));
  // Frames queue before the first report; draws before it take nothing.
  drawFrames(3);
  EXPECT_EQ(render->waitingFrameCount(), 2u) << "nothing draws before the size report";
  report(*render, {64, 128});
  drawFrames();
  // After the report each drawFrames takes the oldest frame, so one is left after the first call.
  EXPECT_EQ(render->waitingFrameCount(), 1u);
  EXPECT_EQ(render->renderView()->presentedFrameCount(), 1u);
  drawFrames();
  EXPECT_EQ(render->waitingFrameCount(), 0u);
  EXPECT_EQ(render->renderView()->presentedFrameCount(), 2u);
}

TEST_F(OwtRender, QueueKeepsTheNewestThreeFramesAndDrawsThemOldestFirst) {
  const auto render = owtRender(false, {4, 4});
  const std::vector<std::array<int, 3>> colours = {
      {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}};
  for (const auto& c : colours) {
    render->renderFrame(owtFrame(solidFrame(4, 4, yuvFromRgb(c[0], c[1], c[2]))));
  }
  // Five frames into a queue capped at kMaxWaitingFrames leave three; the two oldest, red and
  // green, are dropped and counted.
  EXPECT_EQ(render->waitingFrameCount(), OrvRenderBase::kMaxWaitingFrames);
  EXPECT_EQ(render->droppedFrameCount(), 2u);
  report(*render, {4, 4});
  // Starting at 2, the draws show blue, yellow and cyan in the order they were queued.
  for (std::size_t i = 2; i < colours.size(); ++i) {
    drawFrames();
    const auto image = render->renderView()->presentedImage();
    ASSERT_TRUE(image);
    const auto& c = colours[i];
    EXPECT_TRUE(test::near(image->pixel(2, 2), test::rgbFromYuv(yuvFromRgb(c[0], c[1], c[2]))))
        << "frame " << i;
  }
  // A fourth draw finds the queue empty, so the count stays at 3.
  drawFrames();
  EXPECT_EQ(render->renderView()->presentedFrameCount(), 3u);
}

TEST_F(OwtRender, ALaterSizeReportReplacesTheViewWhichStopsDrawingAndLeaves) {
  const auto render = owtRender(true, {390, 844});
  report(*render, {720, 2560});
  const auto first = render->renderView();
  // After halving, 1080 × 3840 has the same 0.5625 ratio, yet the report still builds a new view.
  report(*render, {1080, 3840});
  const auto second = render->renderView();
  ASSERT_NE(first, second);
  EXPECT_EQ(container_->subviews(), (std::vector<std::shared_ptr<ui::View>>{second}));
  EXPECT_EQ(container_->firstSubview(), second);
  EXPECT_EQ(first->superview(), nullptr);
  // The old view is detached and its delegate cleared, so it no longer reaches the renderer.
  EXPECT_EQ(first->delegate(), nullptr);

  for (int i = 0; i < 4; ++i) {
    render->renderFrame(owtFrame(solidFrame(16, 32, {})));
    drawFrames();
    first->draw();  // even asked directly, the old view takes no frame
  }
  EXPECT_EQ(first->presentedFrameCount(), 0u);
  // All four frames went to the second view.
  EXPECT_EQ(second->presentedFrameCount(), 4u);
}

TEST_F(OwtRender, ADrawableSizeChangeLeavesTheViewportUntilTheNextReport) {
  const auto render = owtRender(true, {390, 844}, 3);
  report(*render, {720, 2560});
  // Changing the view's frame to 100 × 100 leaves viewportSize alone; it is only recomputed by a
  // report.
  render->renderView()->setFrame({0, 0, 100, 100});
  EXPECT_EQ(render->viewportSize(), (OrvViewportSize{1170, 2080}));
  render->renderFrame(owtFrame(solidFrame(8, 16, {})));
  drawFrames();
  ASSERT_EQ(draws_.size(), 1u);
  // The draw still uses the 1170 × 4160 viewport from the earlier report.
  EXPECT_EQ(std::get<gpu::SetViewportCommand>(draws_[0].commands[0]).viewport,
            (gpu::Viewport{0, 0, 1170, 4160, -1, 1}));
  // The next report refits the view into the container, giving 1170 × 2080 again.
  report(*render, {720, 2560});
  EXPECT_EQ(render->viewportSize(), (OrvViewportSize{1170, 2080}));
}

TEST_F(OwtRender, WithoutAGpuTheViewIsBuiltButNothingIsDrawn) {
  test::NoGpuScope noGpu;
  const auto render = owtRender(true, {390, 844}, 3);
  report(*render, {720, 2560});
  ASSERT_TRUE(render->renderView());
  // Without a GPU the view is built with a null device, every GPU-side member is null and
  // numVertices is nullopt.
  EXPECT_EQ(render->renderView()->device(), nullptr);
  EXPECT_EQ(render->viewportSize(), (OrvViewportSize{1170, 2080}));
  EXPECT_EQ(render->pipelineState(), nullptr);
  EXPECT_EQ(render->commandQueue(), nullptr);
  EXPECT_EQ(render->vertices(), nullptr);
  EXPECT_EQ(render->numVertices(), std::nullopt);
  EXPECT_EQ(render->isMask(), nullptr);
  EXPECT_EQ(render->textureCache(), nullptr);
  render->renderFrame(owtFrame(solidFrame(8, 16, {})));
  drawFrames();
  // The queued frame is taken and discarded rather than left waiting.
  EXPECT_EQ(render->waitingFrameCount(), 0u) << "the frame was taken and dropped";
  EXPECT_EQ(render->renderView()->presentedFrameCount(), 0u);
  // Only the size line is logged; no pipeline warning appears.
  EXPECT_EQ(log_.texts(), (std::vector<std::string>{"设置渲染大小(720.0, 2560.0)"}));
}

TEST_F(OwtRender, APipelineThatCannotBeMadeIsLoggedAndFramesAreDropped) {
  struct Case {
    const char* what;
    const char* source;
  };
  // One source does not compile; the other compiles but lacks the fragment function the pipeline
  // needs.
  const std::vector<Case> cases = {
      {"library does not compile", "#pragma tzsdk_function(vertex, vertexShader)\nnonsense\n"},
      {"fragment function missing", R"glsl(
#pragma tzsdk_function(vertex, vertexShader)
void vertexShader() { gl_Position = vec4(0); }
)glsl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log_.clear();
    const auto render = owtRender(true);
    // Set before the report, so the report builds its pipeline from the broken source.
    render->setShaderBundle({"broken", c.source});
    report(*render, {64, 128});
    EXPECT_EQ(render->pipelineState(), nullptr);
    EXPECT_TRUE(render->commandQueue()) << "the rest of the set-up goes on";
    // An info line for the size report, then a warning for the pipeline.
    EXPECT_EQ(log_.lines(), (std::vector<test::LogCapture::Line>{
                                {OrvLogLevel::info, "设置渲染大小(64.0, 128.0)"},
                                {OrvLogLevel::warning, "初始化渲染管道失败"}}));
    render->renderFrame(owtFrame(solidFrame(64, 128, {})));
    drawFrames();
    EXPECT_EQ(render->waitingFrameCount(), 0u);
    EXPECT_EQ(render->renderView()->presentedFrameCount(), 0u);
  }
}

TEST_F(OwtRender, AFailedRebuildKeepsTheEarlierPipelineState) {
  const auto render = owtRender(true);
  report(*render, {64, 128});
  const auto earlier = render->pipelineState();
  ASSERT_TRUE(earlier);
  render->setShaderBundle({"broken", "#pragma tzsdk_function(vertex, vertexShader)\n"});
  report(*render, {64, 128});
  EXPECT_EQ(render->pipelineState(), earlier);
  // The failed rebuild is logged once.
  EXPECT_EQ(log_.count("初始化渲染管道失败"), 1u);
  render->renderFrame(owtFrame(solidFrame(64, 128, {})));
  drawFrames();
  EXPECT_EQ(render->renderView()->presentedFrameCount(), 1u) << "drawn with the earlier state";
}

TEST_F(OwtRender, SizesThatFitNoPictureDrawNothingAndBreakNothing) {
  // Zero, NaN width, negative width, zero height, an extreme 1e12 × 1 ratio and an infinite width.
  const std::vector<ui::Size> sizes = {
      {0, 0}, {std::nan(""), 128}, {-64, 128}, {64, 0}, {1e12, 1}, {INFINITY, 1}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(size.description());
    const auto render = owtRender(true);
    report(*render, size);
    render->renderFrame(owtFrame(solidFrame(8, 16, {})));
    drawFrames();
    ASSERT_TRUE(render->renderView());
    EXPECT_EQ(render->renderView()->presentedFrameCount(), 0u);
    EXPECT_EQ(render->waitingFrameCount(), 0u);
  }
  // draws_ has gathered nothing over all the cases.
  EXPECT_TRUE(draws_.empty());
}

}  // namespace
}  // namespace tzsdk
