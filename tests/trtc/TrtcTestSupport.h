#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
