#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tzsdk/OrvRtcDelegate.h>

#include "platform/dispatch/MainQueue.h"
#include "platform/trtc/TrtcCloud.h"
#include "platform/trtc/simulated/SimulatedTrtcCloud.h"
#include "support/ManualClockScope.h"

namespace tzsdk::test {

using Strings = std::vector<std::string>;

// The cloud's callbacks, written down: "enter:120", "video:a:true", "first:a:0:8x16",
// "left:a:0", "error:-1314:msg". Each must come on the main queue.
class CloudDelegateLog final : public trtc::TrtcCloudDelegate {
 public:
  void onEnterRoom(std::int64_t result) override { note("enter:" + std::to_string(result)); }
  void onUserVideoAvailable(const std::string& userId, bool available) override {
    note("video:" + userId + ":" + (available ? "true" : "false"));
  }
  void onFirstVideoFrame(const std::string& userId, trtc::TrtcVideoStreamType streamType,
                         int width, int height) override {
    note("first:" + userId + ":" + std::to_string(trtc::rawValue(streamType)) + ":" +
         std::to_string(width) + "x" + std::to_string(height));
  }
  void onRemoteUserLeaveRoom(const std::string& userId, int reason) override {
    note("left:" + userId + ":" + std::to_string(reason));
  }
  void onError(trtc::TXLiteAVError errCode, const std::optional<std::string>& errMsg,
               const std::optional<trtc::TrtcExtInfo>&) override {
    note("error:" + std::to_string(static_cast<int>(errCode)) + ":" + errMsg.value_or("nil"));
  }

  Strings events;
  std::atomic<int> offMainQueue{0};

 private:
  void note(std::string event) {
    if (!dispatch::MainQueue::shared().isMainThread()) ++offMainQueue;
    events.push_back(std::move(event));
  }
};

// Receives frames on the cloud's frame thread and notes what came.
class FrameSink final : public trtc::TrtcVideoRenderDelegate {
 public:
  void onRenderVideoFrame(const trtc::TrtcVideoFrame& frame,
                          const std::optional<std::string>& userId, int streamType) override {
    std::lock_guard lock(mutex_);
    frames_.push_back(frame);
    userIds_.push_back(userId.value_or("nil"));
    streamTypes_.push_back(streamType);
  }
  std::vector<trtc::TrtcVideoFrame> frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  Strings userIds() const {
    std::lock_guard lock(mutex_);
    return userIds_;
  }
  std::vector<int> streamTypes() const {
    std::lock_guard lock(mutex_);
    return streamTypes_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<trtc::TrtcVideoFrame> frames_;
  Strings userIds_;
  std::vector<int> streamTypes_;
};

// The owner of a back end, written down: "rtc", "rtcRemoteShow(u)", "rtcRemoveRemoteView",
// "rtcJoinChannel(true)", "noSessionExit(-1314)", each with the view it carried and whether it
// came on the main queue. Like the facade, it fits a view it is handed to the host view and
// shows it there.
class HostingRtcDelegate final : public OrvRtcDelegate {
 public:
  struct Call {
    std::string name;
    std::shared_ptr<ui::View> view;
    bool onMainThread = false;
  };

  explicit HostingRtcDelegate(std::shared_ptr<ui::View> host) : host_(std::move(host)) {}

  void rtc(std::shared_ptr<ui::View> remoteView) override {
    record("rtc", remoteView);
    if (onRtc) onRtc();
    if (!remoteView || !host_) return;
    remoteView->setFrame(host_->bounds());
    host_->addSubview(remoteView);
  }
  void rtcRemoteShow(const std::string& userId) override {
    record("rtcRemoteShow(" + userId + ")", nullptr);
  }
  void rtcRemoveRemoteView(std::shared_ptr<ui::View> view) override {
    record("rtcRemoveRemoteView", std::move(view));
  }
  void rtcJoinChannel(bool joined) override {
    record(joined ? "rtcJoinChannel(true)" : "rtcJoinChannel(false)", nullptr);
  }
  void noSessionExit(std::int64_t code) override {
    record("noSessionExit(" + std::to_string(code) + ")", nullptr);
  }

  Strings names() const {
    Strings out;
    for (const auto& call : calls) out.push_back(call.name);
    return out;
  }
  bool allOnMainThread() const {
    for (const auto& call : calls) {
      if (!call.onMainThread) return false;
    }
    return true;
  }

  std::vector<Call> calls;
  std::function<void()> onRtc;  // runs inside `rtc`, before the view is shown

 private:
  void record(std::string name, std::shared_ptr<ui::View> view) {
    calls.push_back({std::move(name), std::move(view), dispatch::MainQueue::shared().isMainThread()});
  }

  const std::shared_ptr<ui::View> host_;
};

// A simulated cloud of the test's own, installed as the shared one, on the main queue's
// manual clock; the previous shared cloud comes back afterwards.
class SimulatedCloudFixture : public ::testing::Test {
 protected:
  SimulatedCloudFixture()
      : cloud_(trtc::SimulatedTrtcCloud::make()),
        previous_(trtc::TrtcCloud::installSharedInstance(cloud_)) {}
  ~SimulatedCloudFixture() override {
    cloud_->reset();
    trtc::TrtcCloud::installSharedInstance(previous_);
  }

  // Delivers the callbacks posted so far.
  void deliverCallbacks() { clock_.queue().runPending(); }

  ManualClockScope clock_;
  std::shared_ptr<trtc::SimulatedTrtcCloud> cloud_;
  std::shared_ptr<trtc::TrtcCloud> previous_;
};

}  // namespace tzsdk::test
