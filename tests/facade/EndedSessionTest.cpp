// What an ended session leaves behind: replies, chat messages, conference reports and speech
// results that arrive after the application ended it, or while it ended it from a callback.
// Each row is a sequence against the stand-in service and a simulated conference whose
// answers wait on the main queue's manual clock, then the delegate calls it must produce.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "facade/RoadFixture.h"

namespace tzsdk::test {
namespace {

using namespace std::chrono_literals;
using Texts = std::vector<std::string>;
using S = OrvTzSdkState;
using mock::MockService;

class SessionEnd : public RoadFixture {
 public:
  // The rows of the table below act through these.
  using FacadeFixture::clock_;
  using FacadeFixture::delegate_;
  using FacadeFixture::log_;
  using FacadeFixture::sdk_;
  using RoadFixture::drawOneFrame;
  using RoadFixture::host_;
  using RoadFixture::renderView;
  using RoadFixture::service_;
  using RoadFixture::showFigure;
  using RoadFixture::waitForState;

  SessionEnd() {
    // Conference answers wait on the manual clock, so a test decides when a join or a leave
    // comes back.
    owt::SimulatedConferenceRegistry::add(service_->chatScript().channelDetail.token, slow_);
    slow_->addStream(owt::SimulatedStream::withVideo(
        service_->chatScript().channelDetail.owtStreamId, camera_));
    // The stop notice of a leave comes from the conference's thread: held until the test lets
    // it go, it cannot overtake the state changes of the call that asked for the leave.
    slow_->setLeaveOutcome(owt::ScriptedOutcome::success(kLeaveDelay));
  }
  static constexpr auto kLeaveDelay = 10ms;

  void letTheLeaveAnswer() {
    clock_.fastForward(kLeaveDelay);
    waitUntil([&] { return log_.containsText("leave channel"); });
  }

  void start() {
    ASSERT_TRUE(sdk_->initSdk(roadConfig()));
    startAgain();
  }
  void startAgain() { sdk_->startRTC(kProject, host_); }
  void waitUntil(const std::function<bool()>& done) {
    ASSERT_TRUE(waitFor(done)) << testing::PrintToString(delegate_->events());
  }
  std::vector<std::string> handshakeSessionIds() const {
    std::vector<std::string> ids;
    for (const auto& h : service_->chatHandshakes()) ids.push_back(h.queryItems().at("sessionId"));
    return ids;
  }
  void sendJoinDetailsAgain() {
    service_->sendChatMessage({{"id", "again"},
                               {"type", "rtc_open_info"},
                               {"channelDetailResponse", service_->chatScript().channelDetail.toJson()}});
  }
  // Nothing of the library is left in the host view or drawing.
  void expectNothingLeft() {
    clock_.queue().runPending();
    EXPECT_TRUE(host_->subviews().empty());
    EXPECT_EQ(clock_.queue().scheduledTimerCount(), 0u) << "no heartbeat, poll or draw timer left";
  }

  std::shared_ptr<owt::SimulatedConference> slow_ =
      owt::SimulatedConference::make("slow", clock_.sharedClock());
};

struct EndedSessionCase {
  const char* name;
  std::function<void(SessionEnd&)> run;
  Texts events;  // every delegate call, in order
  S state;

  friend void PrintTo(const EndedSessionCase& c, std::ostream* os) { *os << c.name; }
};

class EndedSession : public SessionEnd, public ::testing::WithParamInterface<EndedSessionCase> {};

TEST_P(EndedSession, EndsInTheStateTheLastCallAskedForAndShowsNothingAfterIt) {
  GetParam().run(*this);
  EXPECT_EQ(delegate_->events(), GetParam().events);
  EXPECT_EQ(state(), GetParam().state);
}

const Texts kShown{"state 1", "state 2", "state 3", "play", "state 4"};
Texts operator+(Texts a, const Texts& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Facade, EndedSession,
    ::testing::Values(
        EndedSessionCase{
            "DestroyingAtOnceEndsTheRoadBeforeItsReplies",
            [](SessionEnd& t) {
              t.start();
              t.sdk_->destory();
              // The road's replies arrive while a new road runs to the end: only its own
              // calls are heard.
              t.start();
              ASSERT_TRUE(t.waitForState(S::rtcShowing));
              EXPECT_EQ(t.service_->requests(MockService::kSessionCreatePath).size(), 1u);
            },
            Texts{"state 1", "state 0"} + kShown,
            S::rtcShowing},
        EndedSessionCase{
            "ANewSessionOpensItsChannelWithItsOwnIdAfterTheServerClosedTheOldOne",
            [](SessionEnd& t) {
              t.showFigure();
              t.service_->closeChat(1000, "bye");
              t.waitUntil([&] { return !OrvTzSdkInternals::wssClient(*t.sdk_)->isConnected; });
              t.sdk_->endRTC();
              t.letTheLeaveAnswer();
              t.startAgain();
              ASSERT_TRUE(t.waitForState(S::rtcShowing));
              EXPECT_EQ(t.handshakeSessionIds(), (Texts{"mock-session-1", "mock-session-2"}));
            },
            kShown + Texts{"state 2", "state 1", "stop", "state 2", "state 3", "play", "state 4"},
            S::rtcShowing},
        EndedSessionCase{
            "ANewSessionOpensItsChannelWithItsOwnIdAfterAChannelError",
            [](SessionEnd& t) {
              t.showFigure();
              t.service_->dropChat();
              t.waitUntil([&] { return !t.service_->requests(MockService::kHandshakeErrorPath).empty(); });
              t.waitUntil([&] { return t.delegate_->hasPrefix("error 6"); });
              t.sdk_->endRTC();
              t.letTheLeaveAnswer();
              t.startAgain();
              ASSERT_TRUE(t.waitForState(S::rtcShowing));
              EXPECT_EQ(t.handshakeSessionIds(), (Texts{"mock-session-1", "mock-session-2"}));
            },
            kShown + Texts{"error 6 mock handshake error", "state 2", "state 1", "stop", "state 2",
                           "state 3", "play", "state 4"},
            S::rtcShowing},
        EndedSessionCase{
            "ASecondJoinDetailLeavesNoFirstFigureBehind",
            [](SessionEnd& t) {
              t.showFigure();
              t.drawOneFrame();
              const auto first = t.renderView();
              t.sendJoinDetailsAgain();
              t.waitUntil([&] { return t.delegate_->events().size() == 7; });
              t.waitUntil([&] { return first->superview() == nullptr; });
              t.drawOneFrame();
              t.sdk_->endRTC();
              t.letTheLeaveAnswer();
              t.sdk_->destory();
              t.expectNothingLeft();
            },
            kShown + Texts{"play", "state 4", "state 2", "state 1", "stop", "state 0"},
            S::none},
        EndedSessionCase{
            "EndingWhileTheJoinIsOnItsWayNeverReportsAStop",
            [](SessionEnd& t) {
              t.slow_->setJoinOutcome(owt::ScriptedOutcome::success(1s));
              t.start();
              t.waitUntil([&] { return t.slow_->joinTokens().size() == 1; });
              t.sdk_->endRTC();
              t.letTheLeaveAnswer();
              t.expectNothingLeft();
            },
            Texts{"state 1", "state 2", "state 3", "state 1"},
            S::inited},
        EndedSessionCase{
            "EndingTheSessionFromTheStreamCallbackEndsIt",
            [](SessionEnd& t) {
              t.delegate_->onPlay = [&t] { t.sdk_->endRTC(); };
              t.start();
              t.waitUntil([&] { return t.delegate_->has("play"); });
              t.letTheLeaveAnswer();
              t.waitUntil([&] { return t.service_->openChatConnections() == 0; });
              t.expectNothingLeft();
            },
            Texts{"state 1", "state 2", "state 3", "play", "state 1", "stop"},
            S::inited},
        EndedSessionCase{
            "ALateLeaveOfTheLastSessionLeavesTheNewOneShowing",
            [](SessionEnd& t) {
              t.slow_->setLeaveOutcome(owt::ScriptedOutcome::success(1s));
              t.showFigure();
              t.sdk_->endRTC();
              t.startAgain();
              ASSERT_TRUE(t.waitForState(S::rtcShowing));
              t.clock_.fastForward(1s);  // the first session's leave comes back
              t.waitUntil([&] { return t.log_.containsText("leave channel"); });
              t.clock_.queue().runPending();
              EXPECT_EQ(t.slow_->activeSubscriptionCount(), 1u);
              t.drawOneFrame();  // the new session's figure still draws
            },
            kShown + Texts{"state 2", "state 1", "state 2", "state 3", "play", "state 4", "stop"},
            S::rtcShowing}),
    [](const ::testing::TestParamInfo<EndedSessionCase>& info) { return std::string(info.param.name); });

// A final sentence that the recogniser still delivers after destory is logged, not asked.
TEST_F(SessionEnd, DestroyStopsRecognitionAndLateSentencesAreNotAsked) {
  start();
  sdk_->openAsr(nullptr);
  ASSERT_TRUE(recognizer_->isRecording());
  sdk_->destory();
  EXPECT_FALSE(recognizer_->isRecording());
  EXPECT_EQ(recognizer_->stopCount(), 1u);

  OrvTzSdkInternals::onAsrSegment(*sdk_, "你好", true);
  recognizer_->say("在吗");
  clock_.queue().runPending();
  // A question would go out at once; give it the time a round trip takes here.
  EXPECT_FALSE(waitFor([&] { return !service_->requests(MockService::kFaqAskPath).empty(); }, 300ms));
  EXPECT_EQ(state(), S::none);
}

}  // namespace
}  // namespace tzsdk::test
