// Cost of one frame of the simulated conference's video source: drawing the masked figure
// into a fresh NV12 buffer, as the media thread does once per frame (25 a second by default).
#include <benchmark/benchmark.h>

#include "platform/owt/simulated/SimulatedFigure.h"
#include "platform/video/PixelBuffer.h"

namespace {

void drawFigureFrame(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int pictureHeight = static_cast<int>(state.range(1));
  long frameIndex = 0;
  for (auto _ : state) {
    auto frame = tzsdk::video::PixelBuffer::makeNV12(width, 2 * pictureHeight);
    tzsdk::owt::SimulatedFigure::draw(*frame, frameIndex++, true);
    benchmark::DoNotOptimize(frame);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(drawFigureFrame)->Args({360, 640})->Args({720, 1280})->Unit(benchmark::kMillisecond);

}  // namespace
