/*
 * Tests the recogniser wrapper against a scripted recogniser and a scripted audio session on a
 * manual clock. The fixture makes the wrapper through a factory scope that hands over the scripted
 * recogniser, and it records every delegate event and every start result. Tests check the order
 * start follows: permission check, voice settings, session preparation, then recording. They also
 * check how results, ends and refusals are logged and passed on, and what happens when the
 * delegate or the wrapper goes away.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audio/AudioSession.h"
#include "platform/audio/ScriptedAudioSession.h"
#include "platform/speech/RecognizerFactory.h"
#include "platform/speech/ScriptedRecognizer.h"
#include "src/asr/OrvAsr.h"
#include "support/LogCapture.h"
#include "support/ManualClockScope.h"

namespace tzsdk {
namespace {

using namespace std::chrono_literals;
using audio::AudioCategory;
using audio::RecordPermission;
using audio::ScriptedAudioSession;
using speech::RecognitionSettings;
using speech::RecognizerFactory;
using speech::ScriptedRecognizer;
using speech::ScriptStep;
using Strings = std::vector<std::string>;

// Test values with the lengths the config test expects: 10 digits, 36 characters and 32
// characters.
const OrvAsrConfig kCredentials{"1300000009", "AKIDtestSecretIdOfThirtySixCharacter",
                                "testSecretKeyOfThirtyTwoCharacte"};
// The session journal after one granted start.
const Strings kPreparedSession{"recordPermission", "setCategory(record)", "setActive(true)"};

// The facade's side, written down: "partial:T", "final:T", "end".
class DelegateLog final : public OrvAsrDelegate {
 public:
  void onAsrSegment(const std::string& text, bool isFinal) override {
    events.push_back((isFinal ? "final:" : "partial:") + text);
    if (onEvent) onEvent();
  }
  void asrOnEnd() override {
    events.push_back("end");
    if (onEvent) onEvent();
  }
  Strings events;
  std::function<void()> onEvent;
};

class OrvAsrTest : public ::testing::Test {
 protected:
  // This runs after every member is built, so asr already exists through the factory scope
  // declared before it.
  OrvAsrTest() { asr->setDelegate(delegate); }

  void start(std::shared_ptr<const OrvAsrRequestConfig> config) {
    asr->start(std::make_shared<OrvAsrSource>(), config, [this](bool ok) { results.push_back(ok); });
  }
  static std::shared_ptr<const OrvAsrRequestConfig> requestConfig(std::int64_t needvad,
                                                                  std::int64_t silence) {
    return std::make_shared<OrvAsrRequestConfig>(needvad, silence);
  }

  test::ManualClockScope clock;
  test::LogCapture log;
  std::shared_ptr<ScriptedAudioSession> session = std::make_shared<ScriptedAudioSession>();
  audio::AudioSession::Scope sessionScope{session};
  // Values of its own, so that a start with them is told from one with the request's.
  std::shared_ptr<ScriptedRecognizer> recognizer = ScriptedRecognizer::make({0, 500});
  // Declared before asr, so the wrapper made at its initialiser gets this recogniser.
  RecognizerFactory::Scope factoryScope{recognizer->factory()};
  std::shared_ptr<DelegateLog> delegate = std::make_shared<DelegateLog>();
  std::shared_ptr<OrvAsr> asr = OrvAsr::make(kCredentials);
  std::vector<bool> results;
};

TEST_F(OrvAsrTest, MakesItsRecogniserFromTheCredentialsAndProjectZeroAndNothingElse) {
  // The recogniser is requested once, with the credentials and project 0.
  EXPECT_EQ(recognizer->requestedConfigs(),
            (std::vector<speech::SpeechConfig>{
                {kCredentials.appId, kCredentials.secId, kCredentials.secKey, 0}}));
  EXPECT_NE(recognizer->delegate(), nullptr) << "the wrapper hears its recogniser";
  EXPECT_EQ(recognizer->settings(), (RecognitionSettings{0, 500}));
  EXPECT_FALSE(recognizer->isRecording());
  EXPECT_TRUE(session->journal().empty());
  EXPECT_TRUE(log.lines().empty());
}

// Each non-granted state logs its own line and calls the result with false at once. It never
// prepares the session or starts the recogniser.
TEST_F(OrvAsrTest, WithoutGrantedPermissionStartLogsRefusesAndTouchesNothingElse) {
  const struct {
    RecordPermission permission;
    const char* line;
  } cases[] = {
      {RecordPermission::undetermined, "录音权限未确定"},
      {RecordPermission::denied, "录音权限已拒绝"},
      {RecordPermission::unknown, "未知权限状态"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    session->setRecordPermission(c.permission);
    session->clearJournal();
    log.clear();
    results.clear();

    start(requestConfig(1, 1000));

    EXPECT_EQ(log.lines(), (std::vector<test::LogCapture::Line>{{OrvLogLevel::info, c.line}}));
    EXPECT_EQ(results, std::vector<bool>{false}) << "called once, before start returns";
    EXPECT_EQ(session->journal(), Strings{"recordPermission"}) << "never asks, never prepares";
    EXPECT_EQ(session->category(), AudioCategory::soloAmbient);
    EXPECT_EQ(recognizer->settings(), (RecognitionSettings{0, 500}));
    EXPECT_TRUE(recognizer->starts().empty());
  }
}

// The recogniser starts already holding the request's values, and the session was prepared before
// it.
TEST_F(OrvAsrTest, GrantedStartAppliesTheVoiceActivitySettingsThenPreparesTheSessionThenRecords) {
  start(requestConfig(1, 1000));

  EXPECT_EQ(log.lines(), (std::vector<test::LogCapture::Line>{{OrvLogLevel::info, "录音权限已授予"}}));
  EXPECT_TRUE(results.empty()) << "a started recogniser does not call the result";
  EXPECT_EQ(session->journal(), kPreparedSession);
  EXPECT_EQ(session->category(), AudioCategory::record);
  EXPECT_TRUE(session->isActive());
  EXPECT_EQ(recognizer->starts(), std::vector<RecognitionSettings>{(RecognitionSettings{1, 1000})})
      << "the request's values are in force when recording begins";
  EXPECT_TRUE(recognizer->isRecording());
}

// A null configuration leaves whatever settings the recogniser holds, including those from a
// previous start.
TEST_F(OrvAsrTest, WithoutARequestConfigurationTheRecogniserKeepsTheValuesItHas) {
  start(nullptr);
  start(requestConfig(1, 1000));
  asr->end();
  start(nullptr);
  EXPECT_EQ(recognizer->starts(), (std::vector<RecognitionSettings>{
                                      {0, 500},    // the client's own
                                      {1, 1000},   // the request's
                                      {1, 1000},   // kept from the earlier start
                                  }));
}

// A second start repeats the whole sequence, with no check for a recording already running.
TEST_F(OrvAsrTest, AStartWhileRecordingRunsTheSameStepsAndStartsAgain) {
  start(requestConfig(1, 800));
  start(nullptr);
  Strings twice = kPreparedSession;
  twice.insert(twice.end(), kPreparedSession.begin(), kPreparedSession.end());
  EXPECT_EQ(session->journal(), twice);
  EXPECT_EQ(recognizer->starts().size(), 2u);
  EXPECT_TRUE(results.empty());
}

// Partials log as "slice result", finals as "segment msg", and empty texts are still logged and
// passed on.
TEST_F(OrvAsrTest, ResultsAreLoggedAndPassedOnWithTheirKindEmptyTextIncluded) {
  recognizer->play({ScriptStep::partial("你"), ScriptStep::partial("你好", 100ms),
                    ScriptStep::segment("你好", 100ms), ScriptStep::partial(""),
                    ScriptStep::segment("")});
  start(nullptr);
  log.clear();
  clock.fastForward(1s);

  EXPECT_EQ(log.lines(), (std::vector<test::LogCapture::Line>{
                             {OrvLogLevel::info, "slice result = 你"},
                             {OrvLogLevel::info, "slice result = 你好"},
                             {OrvLogLevel::info, "segment msg = 你好"},
                             {OrvLogLevel::info, "slice result = "},
                             {OrvLogLevel::info, "segment msg = "},
                         }));
  EXPECT_EQ(delegate->events,
            (Strings{"partial:你", "partial:你好", "final:你好", "partial:", "final:"}));
}

// The end event arrives only after the clock runs, from the recogniser. The wrapper leaves the
// session category as it is.
TEST_F(OrvAsrTest, EndReachesAsrOnEndThroughTheRecogniserAloneAndLogsNothing) {
  start(nullptr);
  log.clear();
  asr->end();
  EXPECT_TRUE(delegate->events.empty()) << "the wrapper adds no call of its own";
  clock.fastForward(1s);
  EXPECT_EQ(delegate->events, Strings{"end"});
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(recognizer->stopCount(), 1u);
  EXPECT_EQ(session->category(), AudioCategory::record) << "the facade puts the session back";
}

// A recogniser that stops by its own script still delivers the end.
TEST_F(OrvAsrTest, ARecogniserThatStopsByItselfAlsoEndsWithAsrOnEnd) {
  recognizer->play({ScriptStep::segment("够了"), ScriptStep::stop(300ms)});
  start(nullptr);
  clock.fastForward(1s);
  EXPECT_EQ(delegate->events, (Strings{"final:够了", "end"}));
  EXPECT_FALSE(recognizer->isRecording());
}

// With the delegate destroyed, results are still logged exactly once and nothing fails.
TEST_F(OrvAsrTest, ResultsAfterTheDelegateIsGoneAreOnlyLogged) {
  std::weak_ptr<DelegateLog> watch = delegate;
  delegate.reset();
  ASSERT_TRUE(watch.expired());
  recognizer->say("还在吗");
  start(nullptr);
  clock.fastForward(1s);
  asr->end();
  clock.fastForward(1s);
  EXPECT_FALSE(recognizer->isRecording());
  EXPECT_EQ(log.count("segment msg = 还在吗"), 1u);
  EXPECT_EQ(log.count("slice result = 还在"), 1u);
}

// A refused category stops before activation. Either refusal calls the result with false, starts
// nothing, and logs only the grant.
TEST_F(OrvAsrTest, ASessionRefusalCallsTheResultWithoutRecordingOrLogging) {
  const struct {
    const char* name;
    std::function<void(ScriptedAudioSession&)> refuse;
    Strings journal;
  } cases[] = {
      {"category", [](ScriptedAudioSession& s) { s.setCategoryRefused(AudioCategory::record); },
       {"recordPermission", "setCategory(record) refused"}},
      {"activation", [](ScriptedAudioSession& s) { s.setActivationRefused(); },
       {"recordPermission", "setCategory(record)", "setActive(true) refused"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture member now points at the new session, and the loop's scope installs it until the
    // iteration ends.
    session = std::make_shared<ScriptedAudioSession>();
    audio::AudioSession::Scope scope(session);
    c.refuse(*session);
    log.clear();
    results.clear();

    start(requestConfig(1, 1000));

    EXPECT_EQ(results, std::vector<bool>{false});
    EXPECT_EQ(session->journal(), c.journal);
    EXPECT_EQ(log.texts(), Strings{"录音权限已授予"}) << "the refusal itself is not logged";
    EXPECT_TRUE(recognizer->starts().empty());
    EXPECT_FALSE(recognizer->isRecording());
  }
}

// A factory that yields no recogniser still lets start check permission and prepare the session.
// The result is false, and end does nothing.
TEST_F(OrvAsrTest, WithoutARecogniserStartStillChecksAndPreparesTheSessionAndEndDoesNothing) {
  RecognizerFactory::Scope refusing(RecognizerFactory::always(nullptr));
  const auto bare = OrvAsr::make(kCredentials);
  bare->setDelegate(delegate);
  log.clear();

  bare->start(std::make_shared<OrvAsrSource>(), requestConfig(1, 1000),
              [this](bool ok) { results.push_back(ok); });
  EXPECT_EQ(log.texts(), Strings{"录音权限已授予"});
  EXPECT_EQ(session->journal(), kPreparedSession);
  EXPECT_EQ(results, std::vector<bool>{false}) << "nothing records, and the caller is told";

  bare->end();
  clock.fastForward(1s);
  EXPECT_TRUE(delegate->events.empty());
  EXPECT_TRUE(recognizer->starts().empty()) << "the other wrapper's recogniser is untouched";
}

TEST_F(OrvAsrTest, AWrapperReleasedFromInsideItsOwnReportStopsPassingResultsOn) {
  // Releasing the wrapper during the first report ends all later logging and passing on.
  delegate->onEvent = [this] { asr.reset(); };  // the facade let go of its wrapper
  recognizer->play({ScriptStep::segment("第一句"), ScriptStep::segment("第二句", 100ms)});
  start(nullptr);
  clock.fastForward(1s);
  EXPECT_EQ(delegate->events, Strings{"final:第一句"});
  EXPECT_EQ(log.count("segment msg = 第二句"), 0u) << "nobody is left to log it";
  // The destroyed wrapper leaves its recogniser with no delegate.
  EXPECT_EQ(recognizer->delegate(), nullptr);
}

// None of the three credentials may appear in any log line of a full start-to-end run.
TEST_F(OrvAsrTest, TheCredentialsNeverReachTheLog) {
  recognizer->say("hello there");
  start(requestConfig(1, 1000));
  clock.fastForward(1s);
  asr->end();
  clock.fastForward(1s);
  ASSERT_FALSE(log.lines().empty());
  for (const auto& text : log.texts()) {
    EXPECT_EQ(text.find(kCredentials.appId), std::string::npos) << text;
    EXPECT_EQ(text.find(kCredentials.secId), std::string::npos) << text;
    EXPECT_EQ(text.find(kCredentials.secKey), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace tzsdk
