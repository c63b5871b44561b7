// Frames per second of the whole rendering path for a 1080 × 1920 picture with its mask (a
// 1080 × 3840 NV12 frame): pixel buffer in, presented image out, with and without an
// application's own GL context current on the thread. Beside it, a plain memcpy of the same
// frame's bytes, as a yardstick of what this machine moves per frame, and what stepping around
// an application's GL context costs on its own.
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/dispatch/MainQueue.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/GlContextScope.h"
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

// An application's OpenGL ES context on a 16 × 16 pbuffer of Mesa's surfaceless display, made
// current for as long as it lives, as a toolkit keeps one on the main thread.
class ApplicationContext {
 public:
  ApplicationContext() {
    display_ = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    eglInitialize(display_, nullptr, nullptr);
    const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                             EGL_OPENGL_ES3_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (eglChooseConfig(display_, wanted, &config, 1, &count) != EGL_TRUE || count < 1) return;
    const EGLint size[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
    surface_ = eglCreatePbufferSurface(display_, config, size);
    const EGLint version[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, version);
    current_ = eglMakeCurrent(display_, surface_, surface_, context_) == EGL_TRUE;
  }
  ~ApplicationContext() {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
    if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
  }
  bool current() const { return current_; }

 private:
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLSurface surface_ = EGL_NO_SURFACE;
  EGLContext context_ = EGL_NO_CONTEXT;
  bool current_ = false;
};

// The whole path as above with the application's context current throughout.
void BM_RenderBesideAnApplicationContext(benchmark::State& state) {
  if (!gpu::createSystemDefaultDevice()) {
    state.SkipWithError(gpu::systemDefaultDeviceError().c_str());
    return;
  }
  Stage stage;
  const ApplicationContext application;
  if (!application.current()) {
    state.SkipWithError("no application context");
    return;
  }
  const auto view = stage.render->renderView();
  std::size_t i = 0;
  for (auto _ : state) {
    stage.render->renderFrame(stage.frames[i++ % stage.frames.size()]);
    view->draw();
    const auto image = view->presentedImage();
    benchmark::DoNotOptimize(image->bytes().data());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderBesideAnApplicationContext)->Unit(benchmark::kMillisecond)->UseRealTime();

// One entry into the library's GL work and out again, with no GL work inside: with nothing
// current on the thread (0), with an application's context current (1), and nested in an
// entry already open (2).
void BM_GlContextScope(benchmark::State& state) {
  if (!gpu::createSystemDefaultDevice()) {
    state.SkipWithError(gpu::systemDefaultDeviceError().c_str());
    return;
  }
  std::optional<ApplicationContext> application;
  std::optional<gpu::GlContextScope> outer;
  if (state.range(0) == 1) application.emplace();
  if (state.range(0) == 2) outer.emplace();
  for (auto _ : state) {
    const gpu::GlContextScope scope;
    benchmark::DoNotOptimize(static_cast<bool>(scope));
  }
}
BENCHMARK(BM_GlContextScope)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("current")
    ->Unit(benchmark::kMicrosecond);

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
