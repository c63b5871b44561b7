#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <tzsdk/OrvRtcDelegate.h>

#include "platform/dispatch/MainQueue.h"
#include "support/PeerWait.h"
#include "platform/owt/VideoRenderer.h"
#include "platform/video/PixelBuffer.h"

namespace tzsdk::test {

// Remembers every call a back end makes, with the thread it came on.
class RecordingRtcDelegate : public OrvRtcDelegate {
 public:
  struct Call {
    std::string name;  // "rtc", "rtcRemoteShow", "rtcRemoveRemoteView", ...
    std::shared_ptr<ui::View> view;
    std::string userId;
    bool onMainThread = false;
  };

  // Run inside rtcRemoveRemoteView and rtcRemoteShow, on the caller's thread.
  std::function<void(const std::shared_ptr<ui::View>&)> onRemoveRemoteView;
  std::function<void(const std::string&)> onRemoteShow;

  void rtc(std::shared_ptr<ui::View> remoteView) override { record({"rtc", remoteView, {}}); }
  void rtcRemoteShow(const std::string& userId) override {
    if (onRemoteShow) onRemoteShow(userId);
    record({"rtcRemoteShow", nullptr, userId});
  }
  void rtcRemoveRemoteView(std::shared_ptr<ui::View> view) override {
    if (onRemoveRemoteView) onRemoveRemoteView(view);
    record({"rtcRemoveRemoteView", view, {}});
  }
  void rtcJoinChannel(bool joined) override {
    record({joined ? "rtcJoinChannel(true)" : "rtcJoinChannel(false)", nullptr, {}});
  }
  void noSessionExit(std::int64_t code) override {
    record({"noSessionExit(" + std::to_string(code) + ")", nullptr, {}});
  }

  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& call : calls()) out.push_back(call.name);
    return out;
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
  }

 private:
  void record(Call call) {
    call.onMainThread = dispatch::MainQueue::shared().isMainThread();
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

// A renderer that keeps what the track hands it.
class RecordingRenderer final : public owt::VideoRenderer {
 public:
  RecordingRenderer(std::shared_ptr<ui::View> container, bool hasMask)
      : container(std::move(container)), hasMask(hasMask) {}

  void setSize(ui::Size size) override {
    std::lock_guard lock(mutex_);
    events_.push_back("size " + std::to_string(static_cast<int>(size.width)) + "x" +
                      std::to_string(static_cast<int>(size.height)));
  }
  void renderFrame(std::shared_ptr<const owt::VideoFrame> frame) override {
    std::lock_guard lock(mutex_);
    events_.push_back("frame");
    lastFrame_ = std::move(frame);
    ++frames_;
  }

  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::size_t frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  std::shared_ptr<const owt::VideoFrame> lastFrame() const {
    std::lock_guard lock(mutex_);
    return lastFrame_;
  }

  const std::shared_ptr<ui::View> container;
  const bool hasMask;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::shared_ptr<const owt::VideoFrame> lastFrame_;
  std::size_t frames_ = 0;
};

// The pixel buffer a frame carries, if it carries one.
inline std::shared_ptr<video::PixelBuffer> pixelsOf(const owt::VideoFrame& frame) {
  const auto buffer = std::dynamic_pointer_cast<owt::PixelVideoFrameBuffer>(frame.buffer());
  return buffer ? buffer->pixelBuffer() : nullptr;
}

// Waits for another thread, pumping the main queue meanwhile.
inline bool waitFor(const std::function<bool()>& done) {
  return dispatch::MainQueue::shared().runUntil(done, kPeerWait);
}

}  // namespace tzsdk::test
