#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "render/RendererFixture.h"

namespace tzsdk {
namespace {

// Pixel buffers alive right now, counted through the owner that lets go of them last.
class LiveBuffers {
 public:
  std::shared_ptr<video::PixelBuffer> track(std::shared_ptr<video::PixelBuffer> buffer) {
    const int now = ++live_;
    int seen = peak_.load();
    while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
    }
    video::PixelBuffer* raw = buffer.get();
    return {raw, [this, keep = std::move(buffer)](video::PixelBuffer*) mutable {
              keep.reset();
              --live_;
            }};
  }
  int live() const { return live_.load(); }
  int peak() const { return peak_.load(); }

 private:
  std::atomic<int> live_{0};
  std::atomic<int> peak_{0};
};

class RenderThreading : public test::RendererFixture {};

TEST_F(RenderThreading, FramesFromAMediaThreadWhileTheMainQueueDrawsStayBoundedAndAccounted) {
  constexpr int kFrames = 10'000;
  const auto render = owtRender(true, {32, 32});
  LiveBuffers buffers;
  std::atomic<int> pushed{0};
  // Presents are counted where they happen, on the GL thread: a view built and replaced
  // within one stretch of the main queue draws unseen by the loop below. No command buffer is
  // kept.
  std::uint64_t presented = 0;
  device_->setCommitObserver([&presented](const gpu::CommandBuffer& commands) {
    if (commands.status() == gpu::CommandBufferStatus::completed) {
      presented += commands.drawablesToPresent().size();
    }
  });

  std::thread media([&] {
    render->setSize({16, 32});
    for (int i = 0; i < kFrames; ++i) {
      const auto yuv = test::yuvFromRgb(i % 256, 0, 255 - i % 256);
      render->renderFrame(test::owtFrame(buffers.track(test::solidFrame(16, 32, yuv))));
      if (i == kFrames / 2) render->setSize({16, 32});  // a rebuild under traffic
      pushed.store(i + 1);
      if (i % 64 == 0) std::this_thread::yield();
    }
  });

  std::size_t maxWaiting = 0;
  while (pushed.load() < kFrames) {
    drawFrames();
    maxWaiting = std::max(maxWaiting, render->waitingFrameCount());
  }
  media.join();
  clock_.queue().runPending();
  drawFrames(OrvRenderBase::kMaxWaitingFrames);
  device_->setCommitObserver(nullptr);

  EXPECT_LE(maxWaiting, OrvRenderBase::kMaxWaitingFrames);
  // Three waiting, one being pushed in, one in the producer's hand, one being drawn.
  EXPECT_LE(buffers.peak(), static_cast<int>(OrvRenderBase::kMaxWaitingFrames) + 3);
  EXPECT_EQ(render->waitingFrameCount(), 0u);
  EXPECT_EQ(buffers.live(), 0) << "every frame let go once drawn or dropped";
  EXPECT_GT(presented, 0u);
  EXPECT_GT(render->renderView()->presentedFrameCount(), 0u) << "the view built last draws";
  EXPECT_EQ(presented + render->droppedFrameCount(), static_cast<std::uint64_t>(kFrames))
      << "every frame either drawn or pushed out of the full queue";
  EXPECT_LE(render->textureCache()->textureCount(), 6u) << "textures reused, not piled up";
}

TEST_F(RenderThreading, ARendererDroppedOnAnotherThreadLetsGoOfItsGpuObjectsSafely) {
  auto render = owtRender(true, {32, 32});
  report(*render, {16, 32});
  render->renderFrame(test::owtFrame(test::solidFrame(16, 32, {})));
  drawFrames();
  const auto view = render->renderView();
  container_->firstSubview()->removeFromSuperview();
  std::thread([owned = std::move(render)]() mutable { owned.reset(); }).join();
  EXPECT_EQ(view->delegate(), nullptr);
  drawFrames(3);  // the view outlives its renderer; its draws do nothing
  EXPECT_EQ(view->presentedFrameCount(), 1u);
  // GPU work goes on cleanly once the dropped objects are deleted on this thread.
  const auto next = owtRender(true, {32, 32});
  report(*next, {16, 32});
  next->renderFrame(test::owtFrame(test::solidFrame(16, 32, {})));
  drawFrames();
  EXPECT_EQ(next->renderView()->presentedFrameCount(), 1u);
}

}  // namespace
}  // namespace tzsdk
