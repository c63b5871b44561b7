// Cost of one frame of the simulated room cloud: painting a remote user's picture (with its
// mask when asked) into a fresh NV12 buffer, and the whole hand-over from a push to the render
// delegate on the cloud's frame thread.
#include <memory>

#include <benchmark/benchmark.h>

#include "platform/trtc/simulated/SimulatedTrtcCloud.h"

namespace {

using tzsdk::trtc::SimulatedRemoteVideo;

void makeFrame(benchmark::State& state) {
  const SimulatedRemoteVideo video{.width = static_cast<int>(state.range(0)),
                                   .height = static_cast<int>(state.range(1)),
                                   .alphaMask = state.range(2) != 0};
  for (auto _ : state) {
    auto frame = video.makeFrame();
    benchmark::DoNotOptimize(frame);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(makeFrame)
    ->Args({360, 640, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMillisecond);

class NullSink final : public tzsdk::trtc::TrtcVideoRenderDelegate {
 public:
  void onRenderVideoFrame(const tzsdk::trtc::TrtcVideoFrame& frame,
                          const std::optional<std::string>&, int) override {
    benchmark::DoNotOptimize(frame.pixelBuffer);
  }
};

void pushToRenderDelegate(benchmark::State& state) {
  using namespace tzsdk::trtc;
  const auto cloud = SimulatedTrtcCloud::make();
  const auto sink = std::make_shared<NullSink>();
  cloud->addRemoteUser("a", {.width = 1920, .height = 1080, .alphaMask = true});
  cloud->setUserVideoAvailable("a", true);
  cloud->enterRoom({}, TrtcAppScene::videoCall);
  cloud->setRemoteVideoRenderDelegate("a", sink, TrtcVideoPixelFormat::nv12,
                                      TrtcVideoBufferType::pixelBuffer);
  cloud->startRemoteView("a", TrtcVideoStreamType::big, nullptr);
  for (auto _ : state) {
    cloud->pushFrame("a");
    cloud->waitForFrameThread();
  }
  state.SetItemsProcessed(state.iterations());
  tzsdk::dispatch::MainQueue::shared().discardPendingWork();
}
BENCHMARK(pushToRenderDelegate)->Unit(benchmark::kMillisecond);

}  // namespace
