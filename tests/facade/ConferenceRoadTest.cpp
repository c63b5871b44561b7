// The whole road through the stand-in's conference server with the library's own conference
// client: Socket.IO signalling over TLS on loopback and the figure over real WebRTC. Suites
// whose name ends in "Media" carry real media; the others stop before any media flows.
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <tzsdk/ViewPicture.h>

#include "facade/CountingConferenceClient.h"
#include "facade/FacadeFixture.h"
#include "support/PeerWait.h"
#include "platform/gpu/RenderView.h"
#include "platform/webrtc/PeerConnection.h"
#include "support/MockServiceScope.h"

namespace tzsdk::test {
namespace {

using namespace std::chrono_literals;
using Texts = std::vector<std::string>;
using S = OrvTzSdkState;

constexpr int kWidth = 180;
constexpr int kHeight = 320;

// What the conference road needs of the environment while a test runs: no sound. (No TURN
// server either, which is the default: nothing relays on loopback.)
struct ConferenceEnvironment {
  ConferenceEnvironment() { ::setenv("TZSDK_AUDIO_OUTPUT", "none", 1); }
  ~ConferenceEnvironment() { ::unsetenv("TZSDK_AUDIO_OUTPUT"); }
};

class ConferenceRoad : public FacadeFixture {
 protected:
  static constexpr const char* kProject = "project-1";

  ConferenceRoad() { host_->setBackgroundColor(ui::Color::clear()); }
  ~ConferenceRoad() override {
    sdk_->destory();
    // The client's signalling and media end on the main queue after the leave.
    EXPECT_TRUE(waitFor([&] { return service_->conference().openConnections() == 0; }));
  }

  OrvTzConfig roadConfig() const {
    OrvTzConfig c(true, service_->signature());
    c.host = service_->host();
    return c;
  }
  bool waitFor(const std::function<bool()>& done) { return clock_.queue().runUntil(done, test::kPeerWait); }
  mock::ConferenceServer& conference() { return service_->conference(); }
  template <class F>
  void changeScript(F&& change) {
    auto script = conference().script();
    change(script);
    conference().setScript(script);
  }
  std::size_t count(const char* event) { return conference().events(event).size(); }
  // What the road prints on standard output from the start until the back end has heard its
  // client's first failure (and printed it, or not).
  std::string printedUntilAFailure() {
    testing::internal::CaptureStdout();
    sdk_->startRTC(kProject, host_);
    const bool failed = waitFor([&] { return outcomes_.failures() > 0; });
    auto printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(failed) << "no failure reached the back end";
    return printed;
  }
  std::size_t logLinesContaining(const std::string& part) const {
    std::size_t n = 0;
    for (const auto& line : log_.texts()) n += line.find(part) != std::string::npos;
    return n;
  }

  // The figure's view in the topmost container.
  std::shared_ptr<gpu::RenderView> renderView() const {
    if (host_->subviews().empty()) return nullptr;
    const auto container = host_->subviews().back();
    if (container->subviews().empty()) return nullptr;
    return std::dynamic_pointer_cast<gpu::RenderView>(container->subviews().back());
  }

  ConferenceEnvironment environment_;
  CountingConferenceClient::Scope outcomes_;
  MockServiceScope service_{[this] {
    mock::MockService::Options options;
    options.clock = clock_.sharedClock();
    options.conference = true;
    options.figure = mock::FigureMedia::Options{kWidth, kHeight, 25};
    return options;
  }()};
  std::shared_ptr<ui::View> host_ = ui::View::make({0, 0, kWidth, kHeight});
};

class ConferenceRoadMedia : public ConferenceRoad {};

TEST_F(ConferenceRoadMedia, TheFigureComesOverWebRtcIntoTheHostViewAndTheEndLeavesTheConference) {
  ASSERT_TRUE(sdk_->initSdk(roadConfig()));
  sdk_->startRTC(kProject, host_);
  ASSERT_TRUE(waitFor([&] { return state() == S::rtcShowing; })) << testing::PrintToString(delegate_->events());
  EXPECT_EQ(delegate_->events(), (Texts{"state 1", "state 2", "state 3", "play", "state 4"}));
  EXPECT_EQ(conference().events("login").at(0).data.value()["token"], service_->chatScript().channelDetail.token);
  const auto subscribe = conference().events("subscribe").at(0).data.value();
  EXPECT_EQ(subscribe["media"]["tracks"][0]["from"], service_->chatScript().channelDetail.owtStreamId);

  // Decoded frames reach the host view, upright, with the mask as alpha.
  ASSERT_TRUE(waitFor([&] {
    clock_.fastForward(17ms);  // the view's draw timer
    const auto view = renderView();
    return view && view->presentedFrameCount() > 0;
  }));
  const gpu::Image picture = viewPicture(*host_, false);
  ASSERT_EQ(picture.width(), kWidth);
  ASSERT_EQ(picture.height(), kHeight);
  EXPECT_LE(picture.pixel(3, 3).alpha, 10) << "around the figure the host shows through";
  const auto shirt = picture.pixel(kWidth / 2, static_cast<int>(0.9 * kHeight));
  EXPECT_GE(shirt.alpha, 245) << "the figure's body";
  EXPECT_GT(shirt.blue, shirt.red + 60) << "its shirt, from the picture's half of the frame";

  // The end: the view goes, the client unsubscribes and logs out, the media stops.
  delegate_->clear();
  sdk_->endRTC();
  EXPECT_EQ(delegate_->states(), (Texts{"2", "1"}));
  EXPECT_TRUE(host_->subviews().empty());
  ASSERT_TRUE(waitFor([&] { return count("logout") == 1 && delegate_->has("stop"); }));
  EXPECT_EQ(count("unsubscribe"), 1u);
  EXPECT_EQ(conference().events("unsubscribe")[0].data.value(), (nlohmann::json{{"id", "mock-subscription-1"}}));
  EXPECT_TRUE(waitFor([] { return webrtc::PeerConnection::liveMediaObjects() == 0; }));
  EXPECT_EQ(service_->figure()->sendingCount(), 0u);
  EXPECT_EQ(logLinesContaining("leave channel fail"), 0u);
}

TEST_F(ConferenceRoad, AJoinFailureIsPrintedOnStandardOutputOnlyAndTheRoadWaits) {
  changeScript([](auto& s) { s.loginError = "Room is full"; });
  ASSERT_TRUE(sdk_->initSdk(roadConfig()));
  const auto printed = printedUntilAFailure();
  EXPECT_EQ(count("login"), 1u);
  EXPECT_NE(printed.find("Error Domain=owt.conference Code=3001 \"Room is full\"\n"), std::string::npos) << printed;
  EXPECT_EQ(delegate_->events(), (Texts{"state 1", "state 2", "state 3"}));
  EXPECT_TRUE(delegate_->errors().empty());
  // The back end writes nothing to the log; the conference client's own diagnostic line
  // (platform lines reach the library's log) is all the log has of it.
  EXPECT_EQ(logLinesContaining("Error Domain"), 0u);
  EXPECT_EQ(logLinesContaining("Room is full"), logLinesContaining("Conference: join failed: Room is full"));
  EXPECT_EQ(state(), S::rtcStarting);
}

TEST_F(ConferenceRoad, ASubscribeFailureIsIgnoredAndTheRoadWaits) {
  changeScript([](auto& s) { s.subscribeError = "No capacity"; });
  ASSERT_TRUE(sdk_->initSdk(roadConfig()));
  const auto printed = printedUntilAFailure();
  EXPECT_EQ(count("subscribe"), 1u);
  EXPECT_EQ(printed.find("No capacity"), std::string::npos) << printed;
  EXPECT_EQ(delegate_->events(), (Texts{"state 1", "state 2", "state 3"}));
  EXPECT_TRUE(delegate_->errors().empty());
  EXPECT_EQ(state(), S::rtcStarting);
  EXPECT_TRUE(host_->subviews().empty());
}

TEST_F(ConferenceRoad, ALeaveFailureIsLoggedAndTheNextLeaveTriesAgain) {
  changeScript([](auto& s) {
    s.subscribeError = "No capacity";  // joined, nothing shown
    s.logoutError = "Not now";
  });
  ASSERT_TRUE(sdk_->initSdk(roadConfig()));
  sdk_->startRTC(kProject, host_);
  ASSERT_TRUE(waitFor([&] { return count("subscribe") == 1; }));
  sdk_->endRTC();
  ASSERT_TRUE(waitFor([&] { return logLinesContaining("leave channel fail") == 1; }));
  EXPECT_EQ(logLinesContaining("leave channel fail Error Domain=owt.conference Code=3001 \"Not now\""), 1u);
  EXPECT_EQ(conference().openConnections(), 1u) << "still in the conference";

  // The next session's end leaves the conference the client is still in.
  changeScript([](auto& s) { s.logoutError.reset(); });
  log_.clear();
  sdk_->startRTC(kProject, host_);
  ASSERT_TRUE(waitFor([&] { return state() == S::rtcStarting; }));
  sdk_->endRTC();
  ASSERT_TRUE(waitFor([&] { return count("logout") == 2 && conference().openConnections() == 0; }));
  EXPECT_EQ(logLinesContaining("leave channel fail"), 0u);
  EXPECT_TRUE(waitFor([&] { return logLinesContaining("leave channel") == 1; }));
}

}  // namespace
}  // namespace tzsdk::test
