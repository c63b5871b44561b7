#include <optional>
#include <string>
#include <vector>

#include "facade/FacadeFixture.h"
#include "src/log/OrvLog.h"

namespace tzsdk::test {
namespace {

using Texts = std::vector<std::string>;
using S = OrvTzSdkState;

class FacadeState : public FacadeFixture {};

// The refused config turns the log switch off, so OrvLog::enable() reads false afterwards. Its
// signature "another" is not stored, and the back end object from the first init stays the same
// pointer.
TEST_F(FacadeState, InitMovesToInitedAndASecondInitIsRefusedButStillSetsTheLogSwitch) {
  init();
  EXPECT_EQ(state(), S::inited);
  const auto backEnd = OrvTzSdkInternals::rtc(*sdk_);
  ASSERT_NE(backEnd, nullptr);

  EXPECT_FALSE(sdk_->initSdk(OrvTzConfig(false, "another")));
  EXPECT_FALSE(OrvLog::enable()) << "the switch is applied before the state test";
  EXPECT_EQ(delegate_->events(), (Texts{"state 1", "error 2 already init"}));
  EXPECT_EQ(OrvTzSdkInternals::rtc(*sdk_), backEnd);
  EXPECT_EQ(Cons::signature(), "sig-0123456789abcdef");
  EXPECT_EQ(state(), S::inited);
  for (const auto& error : delegate_->errors()) EXPECT_FALSE(error->exception());
}

// There are three rows: absent, empty and present host. Only the last replaces it: "" keeps
// "kept.example", while "new.example:8443" becomes the host.
TEST_F(FacadeState, OnlyAPresentNonEmptyHostReplacesTheHost) {
  const struct {
    std::optional<std::string> host;
    std::string expected;
  } cases[] = {{std::nullopt, "kept.example"}, {"", "kept.example"}, {"new.example:8443", "new.example:8443"}};
  for (const auto& c : cases) {
    Cons::setHOST("kept.example");
    OrvTzSdk::setShared(nullptr);
    const auto sdk = OrvTzSdk::shared();
    OrvTzConfig config(true, "sig");
    config.host = c.host;
    ASSERT_TRUE(sdk->initSdk(config));
    EXPECT_EQ(Cons::HOST(), c.expected) << c.host.value_or("<absent>");
    sdk->destory();
  }
}

// The whole log of an init is exactly four lines. The signature appears only as "sig-***", and the
// loop checks that its tail shows up in no line at all.
TEST_F(FacadeState, TheSignatureReachesTheLogOnlyMasked) {
  init();
  EXPECT_EQ(log_.texts(), (Texts{"init sdk", "init config signature=sig-***", "init sdk success",
                                 "change state=1"}));
  for (const auto& line : log_.texts()) {
    EXPECT_EQ(line.find("0123456789abcdef"), std::string::npos) << line;
  }
}

// Even from none, destory notifies state 0 and logs the same end line that endRTC logs first.
TEST_F(FacadeState, DestoryNotifiesNoneEvenFromNone) {
  sdk_->destory();
  EXPECT_EQ(delegate_->events(), Texts{"state 0"});
  EXPECT_TRUE(log_.containsText("结束交互"));
}

// Only rtcStarting reports loading, rtcShowing idle and talking talking; none, inited and
// wssConnected all report offline.
TEST_F(FacadeState, HumanStateFollowsTheSessionState) {
  const struct {
    S state;
    OrvHumanState human;
  } cases[] = {{S::none, OrvHumanState::offline},       {S::inited, OrvHumanState::offline},
               {S::wssConnected, OrvHumanState::offline}, {S::rtcStarting, OrvHumanState::loading},
               {S::rtcShowing, OrvHumanState::idle},       {S::talking, OrvHumanState::talking}};
  for (const auto& c : cases) {
    OrvTzSdk::setShared(nullptr);
    sdk_ = OrvTzSdk::shared();
    driveTo(c.state);
    ASSERT_EQ(state(), c.state);
    EXPECT_EQ(sdk_->humanState(), c.human) << rawValue(c.state);
    sdk_->destory();
  }
}

// Each row gives the starting state, the states endRTC notifies, and whether it logs leaving the
// channel. A wss close is expected exactly when some state was notified, so from inited nothing is
// notified and nothing is closed.
TEST_F(FacadeState, EndRtcClosesWhatTheStateHas) {
  const struct {
    S from;
    Texts states;
    bool leaves;
  } cases[] = {
      {S::talking, {"2", "1"}, true},
      {S::rtcShowing, {"2", "1"}, true},
      // A join on its way is left as well, so it brings no stream back.
      {S::rtcStarting, {"1"}, true},
      {S::wssConnected, {"1"}, false},
      {S::inited, {}, false},
  };
  for (const auto& c : cases) {
    OrvTzSdk::setShared(nullptr);
    sdk_ = OrvTzSdk::shared();
    // The fixture set the delegate only on its first facade, so each fresh facade needs it again
    // before its state notices can be compared.
    sdk_->setSdkDelegate(delegate_);
    driveTo(c.from);
    // Clearing here leaves only endRTC's own notices and log lines to compare, with its end line
    // first.
    delegate_->clear();
    log_.clear();
    sdk_->endRTC();
    EXPECT_EQ(delegate_->states(), c.states) << rawValue(c.from);
    EXPECT_EQ(log_.texts().front(), "结束交互");
    EXPECT_EQ(log_.containsText("rtc exit channel"), c.leaves) << rawValue(c.from);
    EXPECT_EQ(log_.containsText("close wss"), !c.states.empty()) << rawValue(c.from);
    sdk_->destory();
  }
}

// The test runs twice, once with a figure view handed over through rtc and once without. Either
// way first_frame moves to talking. After endRTC the host keeps only its own subview, and the
// figure has no superview.
TEST_F(FacadeState, ClosingTheMediaTakesOffOnlyTheFiguresView) {
  for (const bool figureArrives : {true, false}) {
    OrvTzSdk::setShared(nullptr);
    sdk_ = OrvTzSdk::shared();
    const auto host = ui::View::make({0, 0, 100, 200});
    const auto own = ui::View::make({0, 0, 10, 10});
    host->addSubview(own);
    init();
    sdk_->startRTC("p1", host);
    OrvTzSdkInternals::wssOnConnect(*sdk_);  // 2, 3
    const auto figure = ui::View::make();
    if (figureArrives) sdk_->rtc(figure);
    receive(message("first_frame"));  // 5, with or without a stream
    sdk_->endRTC();
    EXPECT_EQ(state(), S::inited);
    EXPECT_EQ(host->subviews(), std::vector<std::shared_ptr<ui::View>>{own}) << figureArrives;
    EXPECT_EQ(figure->superview(), nullptr);
    sdk_->destory();
  }
}

// Nothing is deduplicated: two identical shows give two plays and two state 4 notices.
TEST_F(FacadeState, EveryStateChangeIsNotifiedEvenToTheSameState) {
  driveTo(S::rtcShowing);
  delegate_->clear();
  sdk_->rtcRemoteShow("human");
  sdk_->rtcRemoteShow("human");
  EXPECT_EQ(delegate_->events(), (Texts{"play", "state 4", "play", "state 4"}));
}

// A talk refused for lack of a socket never calls back. innerStartRTC reports an empty project id
// because startRTC was refused before init and stored none. The texts are compared exactly as the
// facade builds them.
TEST_F(FacadeState, RefusalsAreReportedWithTheirTexts) {
  std::vector<std::optional<std::string>> talkIds;
  sdk_->startRTC("p1", ui::View::make());  // not initialised
  init();
  sdk_->talk("hello", [&](const auto& id) { talkIds.push_back(id); });
  OrvTzSdkInternals::innerStartRTC(*sdk_);
  sdk_->rtcJoinChannel(false);
  sdk_->noSessionExit(-1314);
  EXPECT_EQ(delegate_->events(), (Texts{
                                     "error 2 not init or connect already",
                                     "state 1",
                                     "error 2 not connect wss",
                                     "error 2 not connect or show already，projectId=}",
                                     "error 4 join room failed",
                                     "error 5 rtc session error=-1314",
                                 }));
  EXPECT_TRUE(talkIds.empty()) << "a refused talk never calls back";

  // With a project id stored (the resource request then fails: nobody listens there).
  sdk_->startRTC("p1", ui::View::make());
  ASSERT_TRUE(clock_.queue().runUntil([&] { return delegate_->errors().size() == 6; }));
  EXPECT_EQ(delegate_->events().back(),
            "error 3 获取资源id失败ResError(code: -1, msg: \"Could not connect to the server.\")");
  OrvTzSdkInternals::innerStartRTC(*sdk_);
  EXPECT_EQ(delegate_->events().back(), "error 2 not connect or show already，projectId=p1}");
  // The failed resource request leaves the state at inited, so this start is not refused with the
  // not-init text.
  sdk_->startRTC("p2", ui::View::make());  // still inited: a second start is allowed
  EXPECT_NE(delegate_->events().back(), "error 2 not init or connect already");
  for (const auto& error : delegate_->errors()) EXPECT_FALSE(error->exception());
}

TEST_F(FacadeState, ChatMessagesMoveTheStateWhateverItIs) {
  // The delegate gets the message pretty-printed with the keys in the order id, content, type.
  const auto talkRecord = [](const std::string& type) {
    return "{\n  \"id\" : \"m1\",\n  \"content\" : \"\",\n  \"type\" : \"" + type + "\"\n}";
  };
  // first_frame from rtcStarting and last_frame from wssConnected both move the state, so the
  // message alone picks the new state.
  driveTo(S::rtcStarting);
  delegate_->clear();
  receive(message("first_frame"));
  EXPECT_EQ(delegate_->events(), (Texts{"state 5", "talkStart " + talkRecord("first_frame")}));

  sdk_->rtcJoinChannel(true);  // 2
  delegate_->clear();
  receive(message("last_frame"));
  EXPECT_EQ(delegate_->events(), (Texts{"state 4", "talkEnd " + talkRecord("last_frame")}));

  delegate_->clear();
  // Several messages notify nothing at all: a mock-flagged first_frame, a differently cased type,
  // other types and an empty type. An rtc_open_info without channel details joins nothing.
  auto mocked = message("first_frame");
  mocked.mock = true;
  receive(mocked);
  for (const char* type : {"heartbeat", "First_frame", "rtc_open_info", "stop", ""}) {
    receive(message(type));
  }
  EXPECT_TRUE(delegate_->events().empty());
  EXPECT_FALSE(log_.containsText("join channel")) << "rtc_open_info without details joins nothing";

  auto unmocked = message("first_frame");
  unmocked.mock = false;
  // The slash in the content comes back escaped as "\/" in the talkStart record.
  unmocked.content = "你好/";
  receive(unmocked);
  EXPECT_EQ(delegate_->events(),
            (Texts{"state 5",
                   "talkStart {\n  \"id\" : \"m1\",\n  \"content\" : \"你好\\/\",\n  \"type\" : \"first_frame\"\n}"}));
}

TEST_F(FacadeState, WithoutADelegateStatesStillChange) {
  driveTo(S::rtcStarting);
  sdk_->setSdkDelegate({});
  // The delegate was detached, so it records nothing while the states still change.
  delegate_->clear();
  receive(message("first_frame"));
  EXPECT_EQ(state(), S::talking);
  sdk_->rtcJoinChannel(false);
  sdk_->endRTC();
  EXPECT_EQ(state(), S::inited);
  EXPECT_TRUE(delegate_->events().empty());
}

TEST_F(FacadeState, ConferenceDetailsGoToTheBackEnd) {
  driveTo(S::rtcStarting);
  log_.clear();
  auto info = message("rtc_open_info");
  info.channelDetailResponse = OrvChannelDetailResponse{"app", "ch", "owt", "stream-1", "token-1", "u", "vh"};
  testing::internal::CaptureStdout();  // no conference answers to that token
  receive(info);
  EXPECT_EQ(log_.texts(), Texts{"join channel"});
  // The queue runs for 50ms with a predicate that is never true, which gives the join attempt time
  // to run and fail. Standard output is captured meanwhile because the conference client prints
  // its failure there.
  clock_.queue().runUntil([] { return false; }, std::chrono::milliseconds(50));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(state(), S::rtcStarting) << "a failed join is not reported";
}

TEST_F(FacadeState, TalkAndInterruptGoThroughTheChannelClient) {
  driveTo(S::rtcShowing);
  log_.clear();
  std::vector<std::optional<std::string>> ids;
  // With no socket, talk calls back once with no id and logs that the socket is not ready.
  // breakTalking adds no line while not talking.
  sdk_->talk("", [&](const auto& id) { ids.push_back(id); });
  EXPECT_EQ(ids, (std::vector<std::optional<std::string>>{std::nullopt}))
      << "no socket: called back with no id";
  sdk_->breakTalking();  // not talking: nothing
  EXPECT_EQ(log_.texts(), Texts{"socket not ready to send"});

  receive(message("first_frame"));
  log_.clear();
  // After first_frame the state is talking, so breakTalking logs "break play" and then tries to
  // send.
  sdk_->breakTalking();
  EXPECT_EQ(log_.texts(), (Texts{"break play", "socket not ready to send"}));
}

TEST_F(FacadeState, AskIsNotSupported) {
  init();
  log_.clear();
  bool called = false;
  sdk_->ask("question", [&](const auto&) { called = true; });
  EXPECT_EQ(log_.texts(), Texts{"暂不支持此功能"});
  EXPECT_FALSE(called);
}

TEST_F(FacadeState, AFaqQuestionNeedsContentAfterTrimmingAndAProjectId) {
  init();
  const struct {
    std::string content;
    std::string logged;
  } cases[] = {
      {"", "ask qv content is null"},
      {" \t\u3000\u00a0 ", "ask qv content is null"},
      {"\n", "ask qv projectId is nil"},  // a line break is not white space
      {"  hi  ", "ask qv projectId is nil"},
  };
  for (const auto& c : cases) {
    log_.clear();
    std::vector<std::optional<std::string>> answers;
    OrvTzSdkInternals::sendWithFAQ(*sdk_, c.content, false, [&](const auto& a) { answers.push_back(a); });
    EXPECT_EQ(log_.texts(), Texts{c.logged}) << c.content;
    EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{std::nullopt}));
  }
  log_.clear();
  // Only a final recognition result reaches the FAQ path. The partial one logs nothing, while the
  // final one hits the missing project id.
  OrvTzSdkInternals::onAsrSegment(*sdk_, "partial", false);
  EXPECT_TRUE(log_.texts().empty()) << "a partial result asks nothing";
  OrvTzSdkInternals::onAsrSegment(*sdk_, "final", true);
  EXPECT_EQ(log_.texts(), Texts{"ask qv projectId is nil"});
}

TEST_F(FacadeState, SpeechStartsAndStopsOnlyAfterInit) {
  // Before init, neither call reaches the recogniser.
  sdk_->openAsr(nullptr);
  sdk_->stopAsr();
  EXPECT_TRUE(recognizer_->starts().empty());
  EXPECT_EQ(recognizer_->stopCount(), 0u);

  init();
  sdk_->openAsr(std::make_shared<OrvAsrRequestConfig>(1, 1000));
  ASSERT_EQ(recognizer_->starts().size(), 1u);
  // The config's two numbers pass through unchanged as needVad 1 and vadSilenceTime 1000.
  EXPECT_EQ(recognizer_->starts()[0].needVad, 1);
  EXPECT_EQ(recognizer_->starts()[0].vadSilenceTime, 1000);
  audio_->clearJournal();
  sdk_->stopAsr();
  clock_.queue().runPending();  // the recogniser reports the end on the main queue
  // Stopping puts the audio session back to ambient and activates it, in that order, and logs no
  // failure.
  EXPECT_EQ(audio_->journal(), (Texts{"setCategory(ambient)", "setActive(true)"}));
  EXPECT_FALSE(log_.containsText("关闭录音失败"));
}

TEST_F(FacadeState, AnAudioSessionThatWillNotGoBackToAmbientIsLogged) {
  init();
  // The category is refused once and activation once, and each asrOnEnd logs the failure line,
  // giving two lines in all.
  audio_->setCategoryRefused(audio::AudioCategory::ambient);
  OrvTzSdkInternals::asrOnEnd(*sdk_);
  audio_->setCategoryRefused(audio::AudioCategory::ambient, false);
  audio_->setActivationRefused();
  OrvTzSdkInternals::asrOnEnd(*sdk_);
  EXPECT_EQ(log_.count("关闭录音失败"), 2u);
}

TEST_F(FacadeState, CleanSessionRenewsTheFaqSessionIdAndChangeModeStoresTheModeAsGiven) {
  // The FAQ session id is 36 characters long. cleanSession replaces it, and changeMode stores 7 as
  // given over the starting mode 0.
  const std::string first = OrvTzSdkInternals::qvSessionId(*sdk_);
  EXPECT_EQ(first.size(), 36u);
  sdk_->cleanSession();
  EXPECT_NE(OrvTzSdkInternals::qvSessionId(*sdk_), first);
  EXPECT_EQ(OrvTzSdkInternals::faqMode(*sdk_), 0);
  OrvTzSdkInternals::changeMode(*sdk_, 7);
  EXPECT_EQ(OrvTzSdkInternals::faqMode(*sdk_), 7);
}

}  // namespace
}  // namespace tzsdk::test
