#pragma once

// What the media benchmarks share: process time, the first frame a track or a view shows, the
// facade's stream watched through its delegate, and the media engine made ready before timing.
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <tzsdk/OrvTzSdkDelegate.h>

#include "platform/dispatch/MainQueue.h"
#include "platform/gpu/RenderView.h"
#include "platform/owt/VideoRenderer.h"
#include "platform/ui/View.h"
#include "platform/webrtc/MediaEngine.h"

namespace tzsdk::bench {

using Clock = std::chrono::steady_clock;

inline double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Starts the media engine and waits for it (GStreamer, plugins, certificate), so that what is
// timed afterwards does not include it. False when it did not come up.
inline bool mediaEngineReady() {
  webrtc::MediaEngine::start();
  return dispatch::MainQueue::shared().runUntil([] { return webrtc::MediaEngine::isReady(); },
                                                std::chrono::seconds(60)) &&
         !webrtc::MediaEngine::status().failure;
}

// Counts the frames a track hands over, from the media's threads.
class FrameSignal final : public owt::VideoRenderer {
 public:
  void setSize(ui::Size) override {}
  void renderFrame(std::shared_ptr<const owt::VideoFrame>) override {
    std::lock_guard lock(mutex_);
    ++frames_;
    changed_.notify_all();
  }
  bool waitFor(std::size_t frames, std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return frames_ >= frames; });
  }
  std::size_t frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t frames_ = 0;
};

// The render view the renderer built inside `container` (the last subview), once it has.
inline std::shared_ptr<gpu::RenderView> renderViewOf(const ui::View& container) {
  if (container.subviews().empty()) return nullptr;
  return std::dynamic_pointer_cast<gpu::RenderView>(container.subviews().back());
}
// The same one level down: the container the facade placed in its host view.
inline std::shared_ptr<gpu::RenderView> renderViewIn(const ui::View& host) {
  if (host.subviews().empty()) return nullptr;
  return renderViewOf(*host.subviews().back());
}
inline bool presented(const std::shared_ptr<gpu::RenderView>& view) {
  return view && view->presentedFrameCount() > 0;
}

// The facade's delegate, for the stream's start and the failures on the way. Main queue.
class PlayWatcher final : public OrvTzSdkDelegate {
 public:
  bool playing = false;
  bool failed = false;
  void tzSdkOnError(const std::shared_ptr<OrvSdkError>&) override { failed = true; }
  void tzSdkOnState(std::int64_t) override {}
  void tzSdkOnProjectInfo(const std::string&) override {}
  void tzSdkOnPlayStream() override { playing = true; }
  void tzSdkOnStopStream() override {}
  void tzSdkOnTalkStartWithTalkRes(const std::optional<std::string>&) override {}
  void tzSdkOnTalkEndWithTalkRes(const std::optional<std::string>&) override {}
};

}  // namespace tzsdk::bench
