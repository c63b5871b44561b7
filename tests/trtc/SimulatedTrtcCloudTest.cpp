#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dispatch/ManualClock.h"
#include "trtc/TrtcTestSupport.h"

namespace tzsdk {
namespace {

using namespace std::chrono_literals;
using test::CloudDelegateLog;
using test::FrameSink;
using test::Strings;
using trtc::SimulatedRemoteVideo;
using trtc::SimulatedTrtcCloud;
using trtc::TrtcVideoBufferType;
using trtc::TrtcVideoPixelFormat;
using trtc::TrtcVideoStreamType;
using trtc::TXLiteAVError;

class SimulatedCloud : public test::SimulatedCloudFixture {
 protected:
  SimulatedCloud() { cloud_->addDelegate(delegate_); }

  void enter() {
    cloud_->enterRoom({42, "me", "room", "sig", trtc::TrtcRoleType::audience},
                      trtc::TrtcAppScene::videoCall);
  }
  // Everything the back end does to receive `userId` through `sink_`.
  void receive(const std::string& userId) {
    ASSERT_EQ(cloud_->setRemoteVideoRenderDelegate(userId, sink_, TrtcVideoPixelFormat::nv12,
                                                   TrtcVideoBufferType::pixelBuffer),
              0);
    cloud_->startRemoteView(userId, TrtcVideoStreamType::big, nullptr);
  }
  // Pushes one frame and waits until the frame thread has handled it.
  void pushAndWait(const std::string& userId) {
    cloud_->pushFrame(userId);
    cloud_->waitForFrameThread();
  }

  std::shared_ptr<CloudDelegateLog> delegate_ = std::make_shared<CloudDelegateLog>();
  std::shared_ptr<FrameSink> sink_ = std::make_shared<FrameSink>();
};

TEST_F(SimulatedCloud, RecordsEveryCallWithItsArguments) {
  cloud_->clearCalls();
  cloud_->muteLocalVideo(TrtcVideoStreamType::big, true);
  cloud_->muteLocalAudio(true);
  cloud_->enableAudioVolumeEvaluation(false, {300});
  cloud_->setNetworkQosParam({trtc::TrtcVideoQosPreference::smooth});
  cloud_->enterRoom({4294967295u, "", "r", "s", trtc::TrtcRoleType::audience},
                    trtc::TrtcAppScene::videoCall);
  cloud_->setRemoteRenderParams("a", TrtcVideoStreamType::big, {trtc::TrtcVideoFillMode::fit});
  EXPECT_EQ(cloud_->setRemoteVideoRenderDelegate("a", sink_, TrtcVideoPixelFormat::nv12,
                                                 TrtcVideoBufferType::pixelBuffer),
            0);
  cloud_->startRemoteView("a", TrtcVideoStreamType::big, nullptr);
  cloud_->startRemoteView("a", TrtcVideoStreamType::small, ui::View::make());
  cloud_->stopAllRemoteView();
  cloud_->exitRoom();
  cloud_->removeDelegate(delegate_.get());
  EXPECT_EQ(cloud_->calls(),
            (Strings{"muteLocalVideo(0, true)", "muteLocalAudio(true)",
                     "enableAudioVolumeEvaluation(false, interval: 300)",
                     "setNetworkQosParam(preference: 1)",
                     "enterRoom(sdkAppId: 4294967295, userId: \"\", strRoomId: \"r\", userSig: "
                     "\"s\", role: 21, scene: 0)",
                     "setRemoteRenderParams(\"a\", 0, fillMode: 1)",
                     "setRemoteVideoRenderDelegate(\"a\", delegate, 5, 1)",
                     "startRemoteView(\"a\", 0, nil)", "startRemoteView(\"a\", 1, view)",
                     "stopAllRemoteView()", "exitRoom()", "removeDelegate()"}));
  ASSERT_TRUE(cloud_->lastRoomEntry());
  EXPECT_EQ(cloud_->lastRoomEntry()->params.sdkAppId, 4294967295u);
  EXPECT_EQ(cloud_->remoteRenderParams("a"), std::nullopt) << "forgotten with the room";
  EXPECT_EQ(cloud_->delegateCount(), 0u);
}

TEST_F(SimulatedCloud, RoomEntryIsAnsweredOnTheMainQueueAsScripted) {
  struct Case {
    std::optional<std::int64_t> scripted;
    std::int64_t reported;
    bool entered;
  };
  for (const Case c : {Case{std::nullopt, SimulatedTrtcCloud::kDefaultEnterRoomResult, true},
                       Case{1, 1, true}, Case{0, 0, false}, Case{-3316, -3316, false}}) {
    SCOPED_TRACE(c.reported);
    cloud_->reset();
    delegate_->events.clear();
    cloud_->addDelegate(delegate_);
    cloud_->addRemoteUser("anchor");
    cloud_->setUserVideoAvailable("anchor", true);  // outside the room: told at entry
    if (c.scripted) cloud_->setEnterRoomResult(*c.scripted);
    enter();
    EXPECT_TRUE(delegate_->events.empty()) << "nothing before the main queue runs";
    deliverCallbacks();
    Strings expected{"enter:" + std::to_string(c.reported)};
    if (c.entered) expected.push_back("video:anchor:true");
    EXPECT_EQ(delegate_->events, expected);
    EXPECT_EQ(cloud_->isInRoom(), c.entered);
  }
  EXPECT_EQ(delegate_->offMainQueue, 0);
}

TEST_F(SimulatedCloud, UsersVideoAndLeavingAreToldOnlyInsideTheRoom) {
  cloud_->addRemoteUser("a");
  cloud_->setUserVideoAvailable("a", false);
  cloud_->removeRemoteUser("a");
  deliverCallbacks();
  EXPECT_TRUE(delegate_->events.empty());

  cloud_->addRemoteUser("a");
  cloud_->addRemoteUser("b");
  enter();
  cloud_->setUserVideoAvailable("a", true);
  cloud_->setUserVideoAvailable("a", false);
  cloud_->setUserVideoAvailable("c", true);  // a user not added before comes in with video
  cloud_->removeRemoteUser("b", 2);
  cloud_->removeRemoteUser("nobody");
  deliverCallbacks();
  EXPECT_EQ(delegate_->events, (Strings{"enter:120", "video:a:true", "video:a:false",
                                        "video:c:true", "left:b:2"}));
  EXPECT_EQ(delegate_->offMainQueue, 0);
}

TEST_F(SimulatedCloud, LeavingTheRoomDropsRoomCallbacksNotYetDeliveredButNotErrors) {
  cloud_->addRemoteUser("a");
  enter();
  cloud_->setUserVideoAvailable("a", true);
  cloud_->raiseError(TXLiteAVError::cameraNotAuthorized, "no camera");
  cloud_->exitRoom();
  deliverCallbacks();
  EXPECT_EQ(delegate_->events, (Strings{"error:-1314:no camera"}));

  // Entering again drops what the first entry had still on its way.
  enter();
  cloud_->removeRemoteUser("a", 1);
  enter();
  deliverCallbacks();
  EXPECT_EQ(delegate_->events, (Strings{"error:-1314:no camera", "enter:120"}));
}

TEST_F(SimulatedCloud, ErrorsAreReportedOnDemandWithOrWithoutAMessage) {
  cloud_->raiseError(TXLiteAVError::failed);
  cloud_->raiseError(static_cast<TXLiteAVError>(-100018), "sig expired", trtc::TrtcExtInfo{{"k", "v"}});
  deliverCallbacks();
  EXPECT_EQ(delegate_->events, (Strings{"error:-1:nil", "error:-100018:sig expired"}));
  EXPECT_EQ(trtc::debugText(TXLiteAVError::cameraNotAuthorized), "TXLiteAVError(rawValue: -1314)");
  EXPECT_EQ(trtc::debugText(static_cast<TXLiteAVError>(7)), "TXLiteAVError(rawValue: 7)");
}

TEST_F(SimulatedCloud, DelegatesAreHeldWeaklyAndRegisteredOnce) {
  auto other = std::make_shared<CloudDelegateLog>();
  cloud_->addDelegate(other);
  cloud_->addDelegate(other);
  cloud_->addDelegate(delegate_);
  EXPECT_EQ(cloud_->delegateCount(), 2u);
  cloud_->raiseError(TXLiteAVError::failed);
  other.reset();  // gone before delivery: skipped
  deliverCallbacks();
  EXPECT_EQ(delegate_->events, (Strings{"error:-1:nil"}));
  EXPECT_EQ(cloud_->delegateCount(), 1u);
}

TEST_F(SimulatedCloud, FramesReachTheRenderDelegateOnlyWhileTheUserIsReceived) {
  cloud_->addRemoteUser("a", {.width = 8, .height = 16});
  pushAndWait("a");  // not in the room, no delegate, no view
  receive("a");
  pushAndWait("a");  // not in the room
  enter();
  deliverCallbacks();
  pushAndWait("a");  // video not available
  EXPECT_EQ(cloud_->deliveredFrameCount("a"), 0u);
  EXPECT_FALSE(cloud_->isReceiving("a"));

  cloud_->setUserVideoAvailable("a", true);
  EXPECT_TRUE(cloud_->isReceiving("a"));
  pushAndWait("a");
  pushAndWait("a");
  deliverCallbacks();
  EXPECT_EQ(cloud_->deliveredFrameCount("a"), 2u);
  EXPECT_EQ(sink_->userIds(), (Strings{"a", "a"}));
  EXPECT_EQ(sink_->streamTypes(), (std::vector<int>{0, 0}));
  const auto frames = sink_->frames();
  EXPECT_NE(frames[0].pixelBuffer, frames[1].pixelBuffer) << "a fresh buffer per frame";
  EXPECT_EQ(frames[1].width, 8);
  EXPECT_EQ(frames[1].height, 16);
  EXPECT_EQ(delegate_->events, (Strings{"enter:120", "video:a:true", "first:a:0:8x16"}))
      << "the first frame only";

  // Each new start of reception has its own first frame.
  cloud_->stopAllRemoteView();
  pushAndWait("a");
  EXPECT_EQ(cloud_->deliveredFrameCount("a"), 2u);
  cloud_->startRemoteView("a", TrtcVideoStreamType::big, nullptr);
  pushAndWait("a");
  cloud_->setUserVideoAvailable("a", false);
  cloud_->setUserVideoAvailable("a", true);
  pushAndWait("a");
  delegate_->events.clear();
  deliverCallbacks();
  EXPECT_EQ(delegate_->events, (Strings{"first:a:0:8x16", "video:a:false", "video:a:true",
                                        "first:a:0:8x16"}));
  EXPECT_EQ(cloud_->deliveredFrameCount("a"), 4u);

  // Leaving the room forgets the render delegate and the view.
  cloud_->exitRoom();
  enter();
  deliverCallbacks();
  EXPECT_EQ(cloud_->renderDelegate("a"), nullptr);
  pushAndWait("a");
  EXPECT_EQ(cloud_->deliveredFrameCount("a"), 4u);
}

TEST_F(SimulatedCloud, AUserAddedAgainComesWithTheNewCamera) {
  cloud_->addRemoteUser("a", {.width = 8, .height = 8});
  cloud_->setUserVideoAvailable("a", true);
  enter();
  receive("a");
  pushAndWait("a");
  cloud_->addRemoteUser("a", {.width = 4, .height = 2, .alphaMask = true});
  cloud_->setUserVideoAvailable("a", true);
  pushAndWait("a");
  const auto frames = sink_->frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].height, 8);
  EXPECT_EQ(frames[1].width, 4);
  EXPECT_EQ(frames[1].height, 4) << "picture and mask";
}

TEST_F(SimulatedCloud, GivenFramesAreHandedOverAsTheyAre) {
  cloud_->addRemoteUser("a");
  cloud_->setUserVideoAvailable("a", true);
  enter();
  receive("a");
  const auto buffer = video::PixelBuffer::makeNV12(4, 4);
  cloud_->pushFrame("a", buffer);
  cloud_->pushFrame("a", nullptr);
  cloud_->waitForFrameThread();
  const auto frames = sink_->frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].pixelBuffer, buffer);
  EXPECT_EQ(frames[0].width, 4);
  EXPECT_EQ(frames[1].pixelBuffer, nullptr);
  EXPECT_EQ(frames[1].width, 0);
}

TEST_F(SimulatedCloud, OnlyNv12PixelBuffersAreServedAndTheRenderDelegateIsHeldWeakly) {
  struct Case {
    TrtcVideoPixelFormat format;
    TrtcVideoBufferType buffer;
    int result;
  };
  for (const Case c : {Case{TrtcVideoPixelFormat::i420, TrtcVideoBufferType::pixelBuffer, -1},
                       Case{TrtcVideoPixelFormat::bgra32, TrtcVideoBufferType::pixelBuffer, -1},
                       Case{TrtcVideoPixelFormat::nv12, TrtcVideoBufferType::data, -1},
                       Case{TrtcVideoPixelFormat::nv12, TrtcVideoBufferType::pixelBuffer, 0}}) {
    SCOPED_TRACE(trtc::rawValue(c.format));
    EXPECT_EQ(cloud_->setRemoteVideoRenderDelegate("a", sink_, c.format, c.buffer), c.result);
    EXPECT_EQ(cloud_->renderDelegate("a") != nullptr, c.result == 0);
  }
  cloud_->addRemoteUser("a");
  cloud_->setUserVideoAvailable("a", true);
  enter();
  cloud_->setRemoteVideoRenderDelegate("a", sink_, TrtcVideoPixelFormat::nv12,
                                       TrtcVideoBufferType::pixelBuffer);
  cloud_->startRemoteView("a", TrtcVideoStreamType::big, nullptr);
  EXPECT_TRUE(cloud_->isReceiving("a"));
  sink_.reset();
  EXPECT_FALSE(cloud_->isReceiving("a"));
  pushAndWait("a");
  EXPECT_EQ(cloud_->deliveredFrameCount("a"), 0u);
}

TEST(SimulatedRemoteVideo, FramesCarryThePictureAndBelowItTheMaskWhenAsked) {
  for (const bool alphaMask : {false, true}) {
    SCOPED_TRACE(alphaMask);
    const SimulatedRemoteVideo video{.width = 40, .height = 60, .alphaMask = alphaMask};
    const auto frame = video.makeFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width(), 40);
    EXPECT_EQ(frame->height(), alphaMask ? 120 : 60);
    const auto luma = frame->plane(0);
    const auto chroma = frame->plane(1);
    // Head centre, body, a background corner.
    ASSERT_TRUE(video.isFigure(20, 18));
    ASSERT_TRUE(video.isFigure(20, 50));
    ASSERT_FALSE(video.isFigure(1, 1));
    EXPECT_EQ(luma.row(18)[20], video.figure.y);
    EXPECT_EQ(luma.row(50)[20], video.figure.y);
    EXPECT_EQ(luma.row(1)[1], video.background.y);
    EXPECT_EQ(chroma.row(25)[20], video.figure.cb);
    EXPECT_EQ(chroma.row(25)[21], video.figure.cr);
    EXPECT_EQ(chroma.row(0)[0], video.background.cb);
    if (alphaMask) {
      for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 40; ++x) {
          ASSERT_EQ(luma.row(60 + y)[x], video.isFigure(x, y) ? 235 : 16) << x << "," << y;
        }
      }
      EXPECT_EQ(chroma.row(45)[20], 128) << "the mask's chroma is neutral";
    }
  }
  EXPECT_FALSE((SimulatedRemoteVideo{.width = 7, .height = 8}.makeFrame()));
  EXPECT_FALSE((SimulatedRemoteVideo{.width = 0, .height = 8}.makeFrame()));
}

TEST(SimulatedCloudRate, FramesComeAtTheSetRateOnTheCloudsClock) {
  test::ManualClockScope mainQueue;
  const auto clock = std::make_shared<dispatch::ManualClock>();
  const auto cloud = SimulatedTrtcCloud::make(clock);
  const auto sink = std::make_shared<FrameSink>();
  cloud->addRemoteUser("a", {.width = 4, .height = 4});
  cloud->setUserVideoAvailable("a", true);
  cloud->enterRoom({}, trtc::TrtcAppScene::videoCall);
  cloud->setRemoteVideoRenderDelegate("a", sink, TrtcVideoPixelFormat::nv12,
                                      TrtcVideoBufferType::pixelBuffer);
  cloud->startRemoteView("a", TrtcVideoStreamType::big, nullptr);
  cloud->setFrameRate(10);
  cloud->waitForFrameThread();
  EXPECT_EQ(cloud->deliveredFrameCount("a"), 0u) << "the first frame one interval on";
  for (std::uint64_t expected = 1; expected <= 5; ++expected) {
    clock->advance(100ms);
    ASSERT_TRUE(mainQueue.queue().runUntil(
        [&] { return cloud->deliveredFrameCount("a") == expected; }));
  }
  // A long pause is followed by one frame at once, not by the frames it missed.
  clock->advance(2s);
  ASSERT_TRUE(mainQueue.queue().runUntil([&] { return cloud->deliveredFrameCount("a") >= 7; }));
  cloud->setFrameRate(0);
  cloud->waitForFrameThread();
  clock->advance(1s);
  cloud->waitForFrameThread();
  EXPECT_EQ(cloud->deliveredFrameCount("a"), 7u);
}

TEST(SimulatedCloudShared, TheSharedCloudIsTheBuiltInOneUntilAnotherIsInstalled) {
  const auto shared = SimulatedTrtcCloud::shared();
  EXPECT_EQ(trtc::TrtcCloud::sharedInstance(), shared);
  shared->muteLocalAudio(true);
  shared->setEnterRoomResult(-1);
  shared->reset();
  EXPECT_TRUE(shared->calls().empty());
  test::ManualClockScope mainQueue;
  const auto delegate = std::make_shared<CloudDelegateLog>();
  shared->addDelegate(delegate);
  shared->enterRoom({}, trtc::TrtcAppScene::videoCall);
  mainQueue.queue().runPending();
  EXPECT_EQ(delegate->events, (Strings{"enter:120"})) << "the scripted refusal went with reset";
  shared->reset();

  const auto mine = SimulatedTrtcCloud::make();
  EXPECT_EQ(trtc::TrtcCloud::installSharedInstance(mine), nullptr);
  EXPECT_EQ(trtc::TrtcCloud::sharedInstance(), mine);
  EXPECT_EQ(trtc::TrtcCloud::installSharedInstance(nullptr), mine);
  EXPECT_EQ(trtc::TrtcCloud::sharedInstance(), shared);
}

}  // namespace
}  // namespace tzsdk
