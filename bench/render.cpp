// Frames per second of the whole rendering path for a 1080 × 1920 picture with its mask (a
// 1080 × 3840 NV12 frame): pixel buffer in, presented image out. Beside it, a plain memcpy of
// the same frame's bytes, as a yardstick of what this machine moves per frame.
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/dispatch/MainQueue.h"
#include "platform/gpu/Device.h"
#include "platform/video/TextureCache.h"
#include "src/render/OrvOwtRender.h"

namespace {

using namespace tzsdk;

constexpr int kWidth = 1080;
constexpr int kFrameHeight = 3840;  // picture 1920 over mask 1920

std::size_t frameBytes() { return static_cast<std::size_t>(kWidth) * kFrameHeight * 3 / 2; }

std::shared_ptr<video::PixelBuffer> patternFrame(int seed) {
  auto buffer = video::PixelBuffer::makeNV12(kWidth, kFrameHeight);
  for (std::size_t p = 0; p < 2; ++p) {
    const video::Plane plane = buffer->plane(p);
    for (int y = 0; y < plane.height; ++y) {
      auto row = plane.row(y);
      for (std::size_t x = 0; x < row.size(); ++x) {
        row[x] = static_cast<std::uint8_t>((x + static_cast<std::size_t>(y) + seed) & 0xff);
      }
    }
  }
  return buffer;
}

std::shared_ptr<const owt::VideoFrame> asFrame(std::shared_ptr<video::PixelBuffer> buffer) {
  return std::make_shared<const owt::VideoFrame>(
      std::make_shared<owt::PixelVideoFrameBuffer>(std::move(buffer)), 0);
}

// A 360 × 640 point container at scale 3: a 1080 × 1920 drawable, one pixel per picture pixel.
struct Stage {
  std::shared_ptr<ui::View> host = ui::View::make({0, 0, 360, 640});
  std::shared_ptr<OrvOwtRender> render;
  std::vector<std::shared_ptr<const owt::VideoFrame>> frames;

  Stage() {
    host->setContentScaleFactor(3);
    render = std::make_shared<OrvOwtRender>(host, true);
    render->setSize({kWidth, kFrameHeight});
    dispatch::MainQueue::shared().runPending();  // the rebuild, on this (the main) thread
    frames = {asFrame(patternFrame(0)), asFrame(patternFrame(7))};
  }
};

void BM_RenderFullPath(benchmark::State& state) {
  if (!gpu::createSystemDefaultDevice()) {
    state.SkipWithError(gpu::systemDefaultDeviceError().c_str());
    return;
  }
  Stage stage;
  const auto view = stage.render->renderView();
  std::size_t i = 0;
  for (auto _ : state) {
    stage.render->renderFrame(stage.frames[i++ % stage.frames.size()]);
    view->draw();
    const auto image = view->presentedImage();  // read back: the pixels reach the processor
    benchmark::DoNotOptimize(image->bytes().data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frameBytes()));
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
  state.counters["presented"] = static_cast<double>(view->presentedFrameCount());
}
BENCHMARK(BM_RenderFullPath)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same without reading the image back (an application that only snapshots now and then).
// The next frame's upload waits for the draw that used the textures, so draws do not pile up.
void BM_RenderWithoutReadBack(benchmark::State& state) {
  if (!gpu::createSystemDefaultDevice()) {
    state.SkipWithError(gpu::systemDefaultDeviceError().c_str());
    return;
  }
  Stage stage;
  const auto view = stage.render->renderView();
  std::size_t i = 0;
  for (auto _ : state) {
    stage.render->renderFrame(stage.frames[i++ % stage.frames.size()]);
    view->draw();
  }
  benchmark::DoNotOptimize(view->presentedImage());
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderWithoutReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two plane uploads alone (what the texture cache does per frame).
void BM_PlaneUploads(benchmark::State& state) {
  const auto device = gpu::createSystemDefaultDevice();
  if (!device) {
    state.SkipWithError(gpu::systemDefaultDeviceError().c_str());
    return;
  }
  const auto cache = video::TextureCache::create(device);
  const auto frame = patternFrame(3);
  for (auto _ : state) {
    const auto luma = cache->createTextureFromImage(frame, 0, gpu::PixelFormat::r8Unorm, kWidth,
                                                    kFrameHeight);
    const auto chroma = cache->createTextureFromImage(frame, 1, gpu::PixelFormat::rg8Unorm,
                                                      kWidth / 2, kFrameHeight / 2);
    benchmark::DoNotOptimize(luma.texture.get());
    benchmark::DoNotOptimize(chroma.texture.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frameBytes()));
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlaneUploads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpyFrame(benchmark::State& state) {
  std::vector<std::uint8_t> from(frameBytes(), 1);
  std::vector<std::uint8_t> to(frameBytes());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frameBytes()));
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
