#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/RenderTestSupport.h"
#include "src/rtc/OrvTencentRtc.h"
#include "support/LogCapture.h"
#include "trtc/TrtcTestSupport.h"

namespace tzsdk {
namespace {

using test::LogCapture;
using test::Strings;
using trtc::TXLiteAVError;
using Line = LogCapture::Line;

const Strings kNewClientCalls{"addDelegate()", "muteLocalVideo(0, true)", "muteLocalAudio(true)",
                              "enableAudioVolumeEvaluation(false, interval: 300)",
                              "setNetworkQosParam(preference: 1)"};

Strings renderCallsFor(const std::string& userId) {
  const std::string id = "\"" + userId + "\"";
  return {"setRemoteRenderParams(" + id + ", 0, fillMode: 1)",
          "setRemoteVideoRenderDelegate(" + id + ", delegate, 5, 1)",
          "startRemoteView(" + id + ", 0, nil)"};
}

Strings joined(Strings a, const Strings& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string availabilityLine(const std::string& userId, bool available,
                             const std::string& anchor) {
  return std::string("onUserVideoAvalilable available ") + (available ? "true" : "false") +
         "，userId " + userId + "，anchor=" + anchor;
}

class TencentRtc : public test::SimulatedCloudFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::requireDevice());
    rtc_->setDelegate(owner_);
  }

  static OrvEstablishData record(std::string virtualHumanId = "") {
    OrvEstablishData data;
    data.virtualHumanId = std::move(virtualHumanId);
    data.appId = "1400000001";
    data.channelId = "room-7";
    data.token = "sig";
    data.userId = "viewer";
    return data;
  }

  // Joins, lets the room be entered, and forgets what that logged and called.
  void joinAndEnter(const OrvEstablishData& data) {
    rtc_->joinChannel(data);
    deliverCallbacks();
    ASSERT_EQ(owner_->names(), Strings{"rtcJoinChannel(true)"});
    owner_->calls.clear();
    cloud_->clearCalls();
    log_.clear();
  }

  void makeAvailable(const std::string& userId, bool available = true) {
    cloud_->setUserVideoAvailable(userId, available);
    deliverCallbacks();
  }

  LogCapture log_;  // first in, last out: sees the back end's last line
  std::shared_ptr<ui::View> host_ = ui::View::make({0, 0, 1024, 768});
  std::shared_ptr<test::HostingRtcDelegate> owner_ =
      std::make_shared<test::HostingRtcDelegate>(host_);
  std::shared_ptr<OrvTencentRtc> rtc_ = std::make_shared<OrvTencentRtc>();
};

TEST_F(TencentRtc, JoinPreparesTheCloudOnceAndEntersTheRoomAsAudience) {
  OrvEstablishData data = record("anchor");
  data.alpha = true;
  data.width = 720;
  data.height = 1280;
  rtc_->joinChannel(data);
  EXPECT_EQ(log_.lines(), (std::vector<Line>{{OrvLogLevel::info, "join channel"},
                                             {OrvLogLevel::info, "new client"}}));
  EXPECT_EQ(cloud_->calls(),
            joined(kNewClientCalls, {"enterRoom(sdkAppId: 1400000001, userId: \"viewer\", "
                                     "strRoomId: \"room-7\", userSig: \"sig\", role: 21, scene: 0)"}));
  EXPECT_EQ(rtc_->mCloud(), cloud_) << "the shared cloud";
  EXPECT_EQ(cloud_->delegateCount(), 1u);
  EXPECT_EQ(rtc_->mRemoteUserId(), "anchor");
  EXPECT_TRUE(rtc_->mHasMask());
  EXPECT_EQ(rtc_->mAttrWidth(), 720);
  EXPECT_EQ(rtc_->mAttrHeight(), 1280);
  const auto preview = rtc_->mTxcvvAnchorPreviewView();
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->frame(), ui::Rect{});
  EXPECT_EQ(preview->backgroundColor(), ui::Color::clear());
  EXPECT_TRUE(preview->subviews().empty());
  EXPECT_TRUE(owner_->calls.empty()) << "the outcome comes later";

  deliverCallbacks();
  EXPECT_EQ(owner_->names(), Strings{"rtcJoinChannel(true)"});
  EXPECT_TRUE(owner_->allOnMainThread());
  EXPECT_TRUE(log_.contains(OrvLogLevel::info, "enter room success"));

  // A second join reuses the cloud and the preview view.
  log_.clear();
  cloud_->clearCalls();
  rtc_->joinChannel(record());
  EXPECT_EQ(log_.texts(), Strings{"join channel"});
  EXPECT_EQ(cloud_->calls().size(), 1u);
  EXPECT_EQ(rtc_->mTxcvvAnchorPreviewView(), preview);
  EXPECT_EQ(rtc_->mRemoteUserId(), "");
  EXPECT_FALSE(rtc_->mHasMask());
  EXPECT_EQ(rtc_->mAttrWidth(), std::nullopt);
}

TEST_F(TencentRtc, AppIdIsAnUnsigned32BitDecimalNumberOrZero) {
  struct Case {
    std::optional<std::string> appId;
    std::uint32_t sdkAppId;
  };
  const std::vector<Case> cases = {
      {"42", 42},
      {"+42", 42},
      {"0042", 42},
      {"0", 0},
      {"4294967295", 4294967295u},
      {"+4294967295", 4294967295u},
      {"4294967296", 0},
      {"99999999999999999999999", 0},
      {std::nullopt, 0},
      {"", 0},
      {"+", 0},
      {"++42", 0},
      {"-42", 0},
      {"-0", 0},
      {"4 2", 0},
      {" 42", 0},
      {"42 ", 0},
      {"42a", 0},
      {"0x2A", 0},
      {"4.2", 0},
      {"１２", 0},  // full-width digits are not decimal digits here
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.appId.value_or("(absent)"));
    OrvEstablishData data = record();
    data.appId = c.appId;
    rtc_->joinChannel(data);
    ASSERT_TRUE(cloud_->lastRoomEntry());
    EXPECT_EQ(cloud_->lastRoomEntry()->params.sdkAppId, c.sdkAppId);
  }
}

TEST_F(TencentRtc, AbsentRecordFieldsBecomeEmptyTextAndTheDefaultPictureSize) {
  OrvEstablishData data;  // only what cannot be absent
  rtc_->joinChannel(data);
  ASSERT_TRUE(cloud_->lastRoomEntry());
  EXPECT_EQ(cloud_->lastRoomEntry()->params,
            (trtc::TrtcParams{0, "", "", "", trtc::TrtcRoleType::audience}));
  EXPECT_EQ(cloud_->lastRoomEntry()->scene, trtc::TrtcAppScene::videoCall);

  deliverCallbacks();
  makeAvailable("anchor");
  ASSERT_TRUE(rtc_->customRender());
  // 1920 × 1080 fitted into the 1024 × 768 host the preview view was given.
  EXPECT_EQ(rtc_->customRender()->renderView()->frame(), (ui::Rect{0, 96, 1024, 576}));
  EXPECT_FALSE(rtc_->customRender()->hasMask());
}

TEST_F(TencentRtc, TheGivenPictureSizeAndMaskReachTheRenderer) {
  host_->setFrame({0, 0, 390, 844});
  OrvEstablishData data = record("anchor");
  data.alpha = true;
  data.width = 1080;
  data.height = 1920;
  joinAndEnter(data);
  makeAvailable("anchor");
  ASSERT_TRUE(rtc_->customRender());
  EXPECT_TRUE(rtc_->customRender()->hasMask());
  const ui::Rect frame = rtc_->customRender()->renderView()->frame();
  EXPECT_NEAR(frame.y, 75.33333333333333, 1e-9);
  EXPECT_NEAR(frame.height, 693.3333333333334, 1e-9);
  EXPECT_EQ(rtc_->customRender()->containerView(), rtc_->mTxcvvAnchorPreviewView());
}

TEST_F(TencentRtc, RoomEntryResultsBelowOneAreFailures) {
  struct Case {
    std::int64_t result;
    std::string call;
    std::string line;
  };
  for (const auto& c : {Case{120, "rtcJoinChannel(true)", "enter room success"},
                        Case{1, "rtcJoinChannel(true)", "enter room success"},
                        Case{0, "rtcJoinChannel(false)", "enter room failed 0"},
                        Case{-3316, "rtcJoinChannel(false)", "enter room failed -3316"}}) {
    SCOPED_TRACE(c.result);
    cloud_->setEnterRoomResult(c.result);
    rtc_->joinChannel(record());
    log_.clear();
    owner_->calls.clear();
    deliverCallbacks();
    EXPECT_EQ(owner_->names(), Strings{c.call});
    EXPECT_EQ(log_.lines(), (std::vector<Line>{{OrvLogLevel::info, c.line}}));
  }
  // Without an owner the line is still logged.
  rtc_->setDelegate({});
  owner_->calls.clear();
  log_.clear();
  rtc_->onEnterRoom(-1);
  EXPECT_TRUE(owner_->calls.empty());
  EXPECT_EQ(log_.texts(), Strings{"enter room failed -1"});
}

TEST_F(TencentRtc, WithoutAGivenAnchorTheFirstUserWithVideoIsTheAnchor) {
  cloud_->addRemoteUser("early");
  cloud_->setUserVideoAvailable("early", true);  // publishing before the join: told at entry
  rtc_->joinChannel(record(""));
  std::size_t callsAtRtc = 0;
  owner_->onRtc = [&] { callsAtRtc = cloud_->calls().size(); };
  deliverCallbacks();
  makeAvailable("late");
  makeAvailable("late", false);

  EXPECT_EQ(rtc_->mRemoteUserId(), "early");
  EXPECT_EQ(owner_->names(), (Strings{"rtcJoinChannel(true)", "rtc"}));
  EXPECT_EQ(owner_->calls[1].view, rtc_->mTxcvvAnchorPreviewView());
  const Strings calls = cloud_->calls();
  ASSERT_EQ(callsAtRtc, kNewClientCalls.size() + 1) << "the owner hears before rendering starts";
  EXPECT_EQ(Strings(calls.begin() + static_cast<std::ptrdiff_t>(callsAtRtc), calls.end()),
            renderCallsFor("early"))
      << "nothing for the other user";
  EXPECT_EQ(cloud_->renderDelegate("early"), rtc_->customRender());
  EXPECT_EQ(log_.texts(), (Strings{"join channel", "new client", "enter room success",
                                   availabilityLine("early", true, ""),
                                   availabilityLine("late", true, "early"),
                                   availabilityLine("late", false, "early")}));
}

TEST_F(TencentRtc, AGivenAnchorIsTheOnlyUserWhoseVideoIsShown) {
  joinAndEnter(record("human"));
  makeAvailable("visitor");
  EXPECT_TRUE(owner_->calls.empty());
  EXPECT_TRUE(cloud_->calls().empty());
  EXPECT_FALSE(rtc_->customRender());

  bool renderedAtRtc = true;
  owner_->onRtc = [&] { renderedAtRtc = rtc_->customRender() != nullptr; };
  makeAvailable("human");
  EXPECT_EQ(owner_->names(), Strings{"rtc"});
  EXPECT_FALSE(renderedAtRtc) << "requirement 1 before the custom rendering starts";
  EXPECT_EQ(cloud_->calls(), renderCallsFor("human"));
  EXPECT_EQ(cloud_->remoteRenderParams("human"),
            (trtc::TrtcRenderParams{trtc::TrtcVideoFillMode::fit}));
  EXPECT_TRUE(cloud_->isReceiving("human"));
  EXPECT_EQ(log_.texts(), (Strings{availabilityLine("visitor", true, "human"),
                                   availabilityLine("human", true, "human")}));
}

TEST_F(TencentRtc, AnchorVideoOffKeepsTheRendererAndOnAgainMakesANewOne) {
  joinAndEnter(record("human"));
  makeAvailable("human");
  const auto first = rtc_->customRender();
  ASSERT_TRUE(first);
  const auto preview = rtc_->mTxcvvAnchorPreviewView();

  makeAvailable("visitor", false);  // not the anchor: only logged
  makeAvailable("human", false);
  EXPECT_EQ(owner_->names(), (Strings{"rtc", "rtcRemoveRemoteView"}));
  EXPECT_EQ(owner_->calls[1].view, preview);
  EXPECT_EQ(rtc_->customRender(), first);
  EXPECT_EQ(rtc_->mRemoteUserId(), "human");

  makeAvailable("human");
  EXPECT_EQ(owner_->names(), (Strings{"rtc", "rtcRemoveRemoteView", "rtc"}));
  ASSERT_TRUE(rtc_->customRender());
  EXPECT_NE(rtc_->customRender(), first);
  EXPECT_EQ(cloud_->renderDelegate("human"), rtc_->customRender());
  // The earlier renderer's view has left: only the new one is in the preview view.
  EXPECT_EQ(preview->subviews(),
            std::vector<std::shared_ptr<ui::View>>{rtc_->customRender()->renderView()});
  EXPECT_EQ(first->renderView()->superview(), nullptr);
}

TEST_F(TencentRtc, AnyUserLeavingTheRoomTakesThePreviewAway) {
  cloud_->addRemoteUser("visitor");
  cloud_->addRemoteUser("human");
  joinAndEnter(record("human"));
  makeAvailable("human");
  cloud_->removeRemoteUser("visitor", 0);
  cloud_->removeRemoteUser("human", 1);
  deliverCallbacks();
  EXPECT_EQ(owner_->names(), (Strings{"rtc", "rtcRemoveRemoteView", "rtcRemoveRemoteView"}));
  EXPECT_EQ(owner_->calls[1].view, rtc_->mTxcvvAnchorPreviewView());
  EXPECT_EQ(owner_->calls[2].view, rtc_->mTxcvvAnchorPreviewView());
  EXPECT_EQ(log_.texts(), Strings{availabilityLine("human", true, "human")});
}

TEST_F(TencentRtc, ErrorsAreLoggedAsWarningsAndReportedWithTheirCode) {
  joinAndEnter(record());
  cloud_->raiseError(TXLiteAVError::cameraNotAuthorized, "camera");
  cloud_->raiseError(TXLiteAVError::failed, "boom");
  cloud_->raiseError(static_cast<TXLiteAVError>(-3320));
  cloud_->raiseError(static_cast<TXLiteAVError>(-100018), "", trtc::TrtcExtInfo{{"k", "v"}});
  deliverCallbacks();
  EXPECT_EQ(log_.lines(),
            (std::vector<Line>{
                {OrvLogLevel::warning, "current application is not authorized to use the camera"},
                {OrvLogLevel::warning, "onError code=TXLiteAVError(rawValue: -1), msg=boom"},
                {OrvLogLevel::warning, "onError code=TXLiteAVError(rawValue: -3320), msg="},
                {OrvLogLevel::warning, "onError code=TXLiteAVError(rawValue: -100018), msg="}}));
  EXPECT_EQ(owner_->names(), (Strings{"noSessionExit(-1314)", "noSessionExit(-1)",
                                      "noSessionExit(-3320)", "noSessionExit(-100018)"}));
  EXPECT_TRUE(owner_->allOnMainThread());
  EXPECT_TRUE(cloud_->calls().empty()) << "the back end itself changes nothing";
}

TEST_F(TencentRtc, ASecondNewClientOnlyWarns) {
  rtc_->initRtc();  // prepares the cloud ahead of the join
  const auto preview = rtc_->mTxcvvAnchorPreviewView();
  ASSERT_TRUE(preview);
  EXPECT_EQ(cloud_->calls(), kNewClientCalls);
  rtc_->newClient();
  rtc_->joinChannel(record());
  EXPECT_EQ(log_.lines(), (std::vector<Line>{{OrvLogLevel::info, "new client"},
                                             {OrvLogLevel::info, "new client"},
                                             {OrvLogLevel::warning, "rtc hase already init"},
                                             {OrvLogLevel::info, "join channel"}}));
  EXPECT_EQ(cloud_->calls().size(), kNewClientCalls.size() + 1) << "only the room entry";
  EXPECT_EQ(rtc_->mTxcvvAnchorPreviewView(), preview);
  EXPECT_EQ(cloud_->delegateCount(), 1u);
}

TEST_F(TencentRtc, ExitBeforeAnyJoinSkipsTheCloudAndSendsAnAbsentView) {
  rtc_->exitChannel();
  EXPECT_EQ(log_.lines(), (std::vector<Line>{{OrvLogLevel::info, "rtc exit channel"}}));
  EXPECT_TRUE(cloud_->calls().empty());
  ASSERT_EQ(owner_->names(), Strings{"rtcRemoveRemoteView"});
  EXPECT_EQ(owner_->calls[0].view, nullptr);
  EXPECT_EQ(rtc_->mCloud(), nullptr);
}

TEST_F(TencentRtc, ExitLeavesTheRoomDropsTheRendererAndKeepsTheRest) {
  joinAndEnter(record("human"));
  makeAvailable("human");
  const auto preview = rtc_->mTxcvvAnchorPreviewView();
  const std::weak_ptr<OrvFrameRender> renderer = rtc_->customRender();
  cloud_->clearCalls();
  log_.clear();
  owner_->calls.clear();

  rtc_->exitChannel();
  EXPECT_EQ(log_.texts(), Strings{"rtc exit channel"});
  EXPECT_EQ(cloud_->calls(), (Strings{"stopAllRemoteView()", "exitRoom()"}));
  ASSERT_EQ(owner_->names(), Strings{"rtcRemoveRemoteView"});
  EXPECT_EQ(owner_->calls[0].view, preview);
  EXPECT_TRUE(preview->subviews().empty());
  EXPECT_EQ(rtc_->customRender(), nullptr);
  EXPECT_TRUE(renderer.expired());
  EXPECT_EQ(rtc_->mCloud(), cloud_);
  EXPECT_EQ(rtc_->mRemoteUserId(), "human");
  EXPECT_EQ(rtc_->mTxcvvAnchorPreviewView(), preview);
  EXPECT_EQ(cloud_->delegateCount(), 1u);

  // Joining again reuses all of it.
  rtc_->joinChannel(record("human"));
  deliverCallbacks();
  makeAvailable("human");
  EXPECT_EQ(rtc_->mTxcvvAnchorPreviewView(), preview);
  EXPECT_EQ(preview->subviews().size(), 1u);
  EXPECT_FALSE(log_.containsText("new client"));
}

TEST_F(TencentRtc, WithoutAnOwnerEverythingElseRuns) {
  rtc_->setDelegate({});
  rtc_->joinChannel(record());
  deliverCallbacks();
  makeAvailable("human");
  ASSERT_TRUE(rtc_->customRender());
  cloud_->raiseError(TXLiteAVError::failed);
  cloud_->removeRemoteUser("human");
  deliverCallbacks();
  rtc_->exitChannel();
  EXPECT_EQ(rtc_->customRender(), nullptr);
  EXPECT_TRUE(owner_->calls.empty());
  EXPECT_TRUE(log_.containsText("onError code=TXLiteAVError(rawValue: -1), msg="));
}

TEST_F(TencentRtc, CallbacksBeforeAnyClientSkipTheCloudAndMakeNoRenderer) {
  rtc_->onUserVideoAvailable("human", true);
  EXPECT_EQ(owner_->names(), Strings{"rtc"});
  EXPECT_EQ(owner_->calls[0].view, nullptr);
  EXPECT_EQ(rtc_->mRemoteUserId(), "human");
  EXPECT_EQ(rtc_->customRender(), nullptr) << "no preview view to draw into";
  rtc_->startRemoteCustomRender("human", ui::View::make({0, 0, 16, 16}));
  EXPECT_TRUE(rtc_->customRender()) << "a renderer without a cloud to feed it";
  EXPECT_TRUE(cloud_->calls().empty());
}

TEST_F(TencentRtc, AConferenceTokenOnlyLogs) {
  rtc_->joinChannel("token", "stream");
  EXPECT_EQ(log_.texts(), Strings{"join channel"});
  EXPECT_TRUE(cloud_->calls().empty());
  EXPECT_EQ(rtc_->mCloud(), nullptr);
}

TEST_F(TencentRtc, ABackEndThatIsGoneLogsItsEndAndHearsNothingMore) {
  joinAndEnter(record());
  cloud_->raiseError(TXLiteAVError::failed);
  rtc_.reset();
  EXPECT_EQ(log_.texts(), Strings{"rtc deinit"});
  deliverCallbacks();
  EXPECT_EQ(log_.texts(), Strings{"rtc deinit"});
  EXPECT_EQ(cloud_->delegateCount(), 0u);
}

}  // namespace
}  // namespace tzsdk
