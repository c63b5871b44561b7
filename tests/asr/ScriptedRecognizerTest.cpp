/*
 * Tests a scripted recognizer on a main-queue clock that the test advances by hand, and records
 * what its delegate hears. The ReportLog delegate keeps each partial, segment and stop report
 * under a mutex, and also tracks whether every report arrived on the main thread; the fixture
 * attaches it to a new recognizer. Steps queued with play or say are delivered only while
 * recording. Each step waits its own delay, counted from the step before it, and stop reports come
 * later on the queue. The last test checks that RecognizerFactory makes the built-in cloud
 * recognizer unless a Scope or install has put another factory in place.
 */
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dispatch/MainQueue.h"
#include "platform/speech/CloudRecognizer.h"
#include "platform/speech/RecognizerFactory.h"
#include "platform/speech/ScriptedRecognizer.h"
#include "support/ManualClockScope.h"

namespace tzsdk {
namespace {

using namespace std::chrono_literals;
using speech::RealTimeRecognizer;
using speech::RecognitionResult;
using speech::RecognitionSettings;
using speech::RecognizerFactory;
using speech::ScriptedRecognizer;
using speech::ScriptStep;
using speech::SpeechConfig;
using Strings = std::vector<std::string>;

// Writes down every report as "partial:T", "segment:T" or "stopped", and whether each came on
// the main thread.
class ReportLog final : public speech::RealTimeRecognizerDelegate {
 public:
  void onPartialResult(RealTimeRecognizer&, const RecognitionResult& result) override {
    note("partial:" + result.text);
  }
  void onSegmentResult(RealTimeRecognizer&, const RecognitionResult& result) override {
    note("segment:" + result.text);
    // The callback runs after the report is noted, so a callback that stops the recognizer finds
    // its own segment already in the log.
    if (onSegment) onSegment();
  }
  void onRecordingStopped(RealTimeRecognizer&) override { note("stopped"); }

  Strings reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  bool allOnMainThread() const {
    std::lock_guard lock(mutex_);
    return allOnMainThread_;
  }
  std::function<void()> onSegment;

 private:
  void note(std::string report) {
    std::lock_guard lock(mutex_);
    // The && makes the flag sticky: after one report arrives off the main thread, it stays false
    // for good.
    allOnMainThread_ = allOnMainThread_ && dispatch::MainQueue::shared().isMainThread();
    reports_.push_back(std::move(report));
  }
  // It is mutable so the const readers can lock it, because reports may come from a thread other
  // than the one reading them.
  mutable std::mutex mutex_;
  Strings reports_;
  bool allOnMainThread_ = true;
};

class ScriptedRecognizerTest : public ::testing::Test {
 protected:
  // The recognizer is given the fixture's shared_ptr. A later test resets that pointer to show
  // that reports to a delegate that is gone are dropped.
  ScriptedRecognizerTest() { recognizer->setDelegate(reports); }

  // It is declared first, so the manual clock is built before the recognizer and destroyed after
  // it.
  test::ManualClockScope clock;
  std::shared_ptr<ScriptedRecognizer> recognizer = ScriptedRecognizer::make();
  std::shared_ptr<ReportLog> reports = std::make_shared<ReportLog>();
};

// Chinese text splits per character and spaced words split per word. A trailing space adds no
// partial. Example: "hello big world" gives three partials plus one segment, four steps of 250ms
// each.
TEST(ScriptedRecognizerSaying, PartialsGrowByWordOrCharacterThenTheSentenceIsFinal) {
  const struct {
    std::string text;
    Strings partials;
  } cases[] = {
      {"你好吗", {"你", "你好", "你好吗"}},
      {"hello big world", {"hello", "hello big", "hello big world"}},
      {"ok 你好 ", {"ok", "ok 你", "ok 你好"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto steps = ScriptedRecognizer::stepsForSaying(c.text, 250ms);
    // The final segment is the one extra step, so the empty string still gives exactly one step: a
    // segment with empty text.
    ASSERT_EQ(steps.size(), c.partials.size() + 1);
    for (std::size_t i = 0; i < c.partials.size(); ++i) {
      EXPECT_EQ(steps[i], ScriptStep::partial(c.partials[i], 250ms));
    }
    EXPECT_EQ(steps.back(), ScriptStep::segment(c.text, 250ms));
  }
}

TEST_F(ScriptedRecognizerTest, PlaysOnlyWhileRecordingWithEachStepSpacedOnTheMainQueueClock) {
  // The delays start counting at start(), not at play(). The first report comes 100ms after start
  // and the second 200ms after that, at 300ms.
  recognizer->play({ScriptStep::partial("a", 100ms), ScriptStep::segment("ab", 200ms)});
  clock.fastForward(10s);
  EXPECT_TRUE(reports->reports().empty()) << "nothing is heard before recording starts";

  recognizer->start();
  // Advancing 99ms and then 1ms shows that a step fires exactly at its delay and not before.
  clock.fastForward(99ms);
  EXPECT_TRUE(reports->reports().empty());
  clock.fastForward(1ms);
  EXPECT_EQ(reports->reports(), Strings{"partial:a"});
  // The 200ms of the second step counts from the moment the first step fired.
  clock.fastForward(199ms);
  EXPECT_EQ(reports->reports(), Strings{"partial:a"});
  clock.fastForward(1ms);
  EXPECT_EQ(reports->reports(), (Strings{"partial:a", "segment:ab"}));
  EXPECT_TRUE(reports->allOnMainThread());
  EXPECT_TRUE(recognizer->isRecording()) << "a finished script does not end recording";
}

TEST_F(ScriptedRecognizerTest, StopReportsOnceLaterAndLeavesUnheardStepsForTheNextStart) {
  // The segment with no delay argument has been heard by 500ms. The one-second "two" step is still
  // waiting when stop is called.
  recognizer->play({ScriptStep::segment("one"), ScriptStep::segment("two", 1s)});
  recognizer->start();
  clock.fastForward(500ms);
  recognizer->stop();
  EXPECT_EQ(reports->reports(), Strings{"segment:one"}) << "the stop report comes on the queue";
  clock.fastForward(10s);
  EXPECT_EQ(reports->reports(), (Strings{"segment:one", "stopped"}));
  // The only step not yet played is "two".
  EXPECT_EQ(recognizer->pendingStepCount(), 1u);

  recognizer->stop();  // not recording: nothing to report
  clock.fastForward(1s);
  EXPECT_EQ(reports->reports(), (Strings{"segment:one", "stopped"}));
  // stopCount counts every call to stop, including one made while not recording.
  EXPECT_EQ(recognizer->stopCount(), 2u);

  // A restart resumes with the remaining step, which arrives after its own one-second delay.
  recognizer->start();
  clock.fastForward(1s);
  EXPECT_EQ(reports->reports(), (Strings{"segment:one", "stopped", "segment:two"}));
}

TEST_F(ScriptedRecognizerTest, AStopStepEndsRecordingByItself) {
  // The stop step fires 2s after "bye" and ends recording, so "late" is never played and stays
  // pending.
  recognizer->play({ScriptStep::segment("bye"), ScriptStep::stop(2s), ScriptStep::segment("late")});
  recognizer->start();
  clock.fastForward(2s);
  EXPECT_EQ(reports->reports(), (Strings{"segment:bye", "stopped"}));
  EXPECT_FALSE(recognizer->isRecording());
  EXPECT_EQ(recognizer->pendingStepCount(), 1u);
}

TEST_F(ScriptedRecognizerTest, ADelegateThatStopsInsideAReportHearsNoMoreUntilRestarted) {
  // The delegate stops the recognizer from inside its segment callback. That cuts off the steps
  // for "c" before any of them is heard.
  reports->onSegment = [this] { recognizer->stop(); };
  recognizer->say("a b");
  recognizer->say("c");
  recognizer->start();
  clock.fastForward(1s);
  EXPECT_EQ(reports->reports(), (Strings{"partial:a", "partial:a b", "segment:a b", "stopped"}));
  // The two pending steps are the partial and the segment for "c".
  EXPECT_EQ(recognizer->pendingStepCount(), 2u);
}

TEST_F(ScriptedRecognizerTest, SettingsInForceAtEachStartAreRecorded) {
  EXPECT_EQ(recognizer->settings(), RecognitionSettings{});
  recognizer->start();
  // Settings changed between starts show up only in the snapshot of the next start. The second
  // entry carries 1 and 600.
  recognizer->setNeedVad(1);
  recognizer->setVadSilenceTime(600);
  recognizer->start();
  EXPECT_EQ(recognizer->starts(),
            (std::vector<RecognitionSettings>{RecognitionSettings{}, RecognitionSettings{1, 600}}));
}

TEST_F(ScriptedRecognizerTest, ReportsToADelegateThatIsGoneOrARecogniserThatIsGoneAreDropped) {
  recognizer->say("x", 1s);
  recognizer->start();
  // After the log is released, the steps still play. The pending count falls to zero even though
  // no one is listening.
  reports.reset();
  clock.fastForward(5s);
  EXPECT_EQ(recognizer->pendingStepCount(), 0u) << "the script still plays, to nobody";

  recognizer->say("y", 1s);
  recognizer.reset();
  // The test passes only if the step scheduled for "y" does nothing once the recognizer is
  // destroyed.
  clock.fastForward(5s);  // the scheduled step finds no recogniser
}

TEST_F(ScriptedRecognizerTest, SpeechFedFromAnotherThreadIsReportedOnTheMainThread) {
  recognizer->start();
  // The thread captures its own copy of the shared_ptr, so the recognizer lives as long as the
  // thread uses it.
  std::thread speaker([recognizer = recognizer] { recognizer->say("from afar"); });
  // runUntil runs the main queue until the three reports are in, or until 10s have passed.
  const bool heard = dispatch::MainQueue::shared().runUntil(
      [&] { return reports->reports().size() == 3; }, 10s);
  // The join comes before the ASSERT. A failing ASSERT returns early, and destroying a thread that
  // is still joinable calls std::terminate.
  speaker.join();
  ASSERT_TRUE(heard);
  EXPECT_EQ(reports->reports(), (Strings{"partial:from", "partial:from afar", "segment:from afar"}));
  EXPECT_TRUE(reports->allOnMainThread());
}

TEST(RecognizerFactory, BuiltInMakesTheCloudRecogniserAndAScopeInstallsAFactoryForItsLifetime) {
  const SpeechConfig config{"1234567890", "id", "key", 0};
  const auto isCloud = [](const std::shared_ptr<RealTimeRecognizer>& r) {
    return std::dynamic_pointer_cast<speech::CloudRecognizer>(r) != nullptr;
  };
  EXPECT_TRUE(isCloud(RecognizerFactory::make(config)));

  const auto recognizer = ScriptedRecognizer::make();
  {
    // The Scope installs the recognizer's factory for the Scope's lifetime. The nested Scope
    // overrides it, and the outer factory comes back when the nested one ends.
    RecognizerFactory::Scope scope(recognizer->factory());
    EXPECT_EQ(RecognizerFactory::make(config), recognizer);
    {
      // This factory returns null for every request.
      RecognizerFactory::Scope refusing(RecognizerFactory::always(nullptr));
      EXPECT_EQ(RecognizerFactory::make(config), nullptr);
    }
    EXPECT_EQ(RecognizerFactory::make(config), recognizer);
  }
  EXPECT_TRUE(isCloud(RecognizerFactory::make(config)));
  // The scripted factory saw only the two requests made under its own scope, not the one made
  // under the refusing scope.
  EXPECT_EQ(recognizer->requestedConfigs(), (std::vector<SpeechConfig>{config, config}));

  RecognizerFactory::install(RecognizerFactory::always(recognizer));
  EXPECT_EQ(RecognizerFactory::make(config), recognizer);
  // Installing an empty function puts the built-in cloud factory back.
  RecognizerFactory::install(nullptr);
  EXPECT_TRUE(isCloud(RecognizerFactory::make(config))) << "an empty function puts the built-in back";
  // Runs the work left on the main queue by the recognizers made here, before the test ends.
  dispatch::MainQueue::shared().runPending();  // the recognisers' farewells
}

}  // namespace
}  // namespace tzsdk
