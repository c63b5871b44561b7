// What reading the host view's picture costs per frame, at 360 × 640 and 1080 × 1920 pixels:
// the figure's stream drawn by the library's renderer into a 360 × 640 point host view at
// scale 1 and 3. Each iteration first presents a new frame (not timed), as a window showing the
// stream live would find one at most of its ticks.
#include <benchmark/benchmark.h>
#include <tzsdk/ViewPicture.h>
#include <tzsdk/ViewPictureReader.h>

#include <memory>

#include "platform/dispatch/MainQueue.h"
#include "platform/gpu/Device.h"
#include "platform/owt/VideoFrame.h"
#include "platform/owt/simulated/SimulatedFigure.h"
#include "src/render/OrvOwtRender.h"

namespace {

using namespace tzsdk;

// A host view as the library fills it: a container the size of the host, the render view
// fitted inside, showing the simulated figure with its mask.
struct Stage {
  std::shared_ptr<ui::View> host = ui::View::make({0, 0, 360, 640});
  std::shared_ptr<OrvOwtRender> render;
  std::shared_ptr<const owt::VideoFrame> frames[2];
  long next = 0;

  explicit Stage(int scale) {
    host->setContentScaleFactor(scale);
    const auto container = ui::View::make(host->bounds());
    host->addSubview(container);
    const int width = 360 * scale;
    const int height = 640 * scale;
    render = std::make_shared<OrvOwtRender>(container, true);
    render->setSize({static_cast<double>(width), 2.0 * height});
    dispatch::MainQueue::shared().runPending();  // the view's build, on this (the main) thread
    for (long i = 0; i < 2; ++i) {
      auto buffer = video::PixelBuffer::makeNV12(width, 2 * height);
      owt::SimulatedFigure::draw(*buffer, i * 13, true);
      frames[i] = std::make_shared<const owt::VideoFrame>(
          std::make_shared<owt::PixelVideoFrameBuffer>(std::move(buffer)), 0);
    }
  }

  // With `readBack`, the presented image is also read back now, so that what is timed next is
  // the composition alone (on llvmpipe the read-back also waits for the frame's rendering).
  void presentNewFrame(bool readBack) {
    render->renderFrame(frames[next++ % 2]);
    render->renderView()->draw();
    if (readBack) benchmark::DoNotOptimize(render->renderView()->presentedImage());
  }
};

bool haveGpu(benchmark::State& state) {
  if (gpu::createSystemDefaultDevice()) return true;
  state.SkipWithError(gpu::systemDefaultDeviceError().c_str());
  return false;
}

void setCounters(benchmark::State& state) {
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The whole picture composed afresh, as `viewPicture` does; with `composeOnly` the render
// view's read-back is left out of the time.
void BM_ViewPicture(benchmark::State& state) {
  if (!haveGpu(state)) return;
  Stage stage(static_cast<int>(state.range(0)));
  const bool checkerboard = state.range(1) != 0;
  const bool composeOnly = state.range(2) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    stage.presentNewFrame(composeOnly);
    state.ResumeTiming();
    const gpu::Image picture = viewPicture(*stage.host, checkerboard);
    benchmark::DoNotOptimize(picture.bytes().data());
  }
  setCounters(state);
}
BENCHMARK(BM_ViewPicture)
    ->ArgsProduct({{1, 3}, {0, 1}, {0, 1}})
    ->ArgNames({"scale", "checkerboard", "composeOnly"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same picture through a reader: its buffer reused, composed once per new frame.
void BM_ViewPictureReader(benchmark::State& state) {
  if (!haveGpu(state)) return;
  Stage stage(static_cast<int>(state.range(0)));
  const bool composeOnly = state.range(2) != 0;
  ViewPictureReader reader(state.range(1) != 0);
  for (auto _ : state) {
    state.PauseTiming();
    stage.presentNewFrame(composeOnly);
    state.ResumeTiming();
    benchmark::DoNotOptimize(reader.read(*stage.host));
    benchmark::DoNotOptimize(reader.picture().bytes().data());
  }
  setCounters(state);
}
BENCHMARK(BM_ViewPictureReader)
    ->ArgsProduct({{1, 3}, {0, 1}, {0, 1}})
    ->ArgNames({"scale", "checkerboard", "composeOnly"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A reader's tick between two frames of the stream: nothing to compose.
void BM_ViewPictureReaderUnchanged(benchmark::State& state) {
  if (!haveGpu(state)) return;
  Stage stage(static_cast<int>(state.range(0)));
  ViewPictureReader reader(true);
  stage.presentNewFrame(false);
  reader.read(*stage.host);
  for (auto _ : state) {
    benchmark::DoNotOptimize(reader.read(*stage.host));
  }
  setCounters(state);
}
BENCHMARK(BM_ViewPictureReaderUnchanged)
    ->Arg(1)
    ->Arg(3)
    ->ArgName("scale")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// Only the render view's read-back of its presented image, part of the above.
void BM_PresentedImageReadBack(benchmark::State& state) {
  if (!haveGpu(state)) return;
  Stage stage(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    stage.presentNewFrame(false);
    state.ResumeTiming();
    const auto image = stage.render->renderView()->presentedImage();
    benchmark::DoNotOptimize(image->bytes().data());
  }
  setCounters(state);
}
BENCHMARK(BM_PresentedImageReadBack)
    ->Arg(1)
    ->Arg(3)
    ->ArgName("scale")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
