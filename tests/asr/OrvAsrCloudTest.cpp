/*
 * Runs the recogniser wrapper against a cloud recogniser that talks to a mock service and reads
 * audio from a generated WAV file. The fixture installs a manual clock, a log capture, a scripted
 * audio session and the mock service; its make() builds the wrapper while a factory scope points
 * the recogniser at them. Each test scripts the mock's speech side, then drives start and end. The
 * queue is pumped until the delegate's events or the service's state settle. Checks cover the
 * events, the warning lines, and the traffic the service saw.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/audio/PulseAudioSource.h"
#include "platform/audio/ScriptedAudioSession.h"
#include "platform/audio/WavFileSource.h"
#include "platform/speech/CloudRecognizer.h"
#include "platform/speech/RecognizerFactory.h"
#include "src/asr/OrvAsr.h"
#include "support/LogCapture.h"
#include "support/ManualClockScope.h"
#include "support/MockServiceScope.h"
#include "support/PeerWait.h"
#include "support/TempDir.h"
#include "support/TestWav.h"

namespace tzsdk {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// Turns each delegate call into a string so whole sequences can be compared.
class Events final : public OrvAsrDelegate {
 public:
  void onAsrSegment(const std::string& text, bool isFinal) override {
    events.push_back((isFinal ? "final:" : "partial:") + text);
  }
  void asrOnEnd() override { events.push_back("end"); }
  Strings events;
};

// The wrapper over the cloud recogniser, against the stand-in's speech side.
class OrvAsrCloudTest : public ::testing::Test {
 public:
  // Three seconds of tone, written before any test, give the file source something to stream.
  OrvAsrCloudTest() { test::TestWav::write(question, test::TestWav::tone(3s)); }

  // The factory scope lives only through OrvAsr::make, which is where the recogniser is built.
  // adjust may replace any option, for example the audio source, and secretKey overrides the
  // mock's key to provoke an authentication failure.
  std::shared_ptr<OrvAsr> make(std::function<void(speech::CloudRecognizerOptions&)> adjust = {},
                               std::optional<std::string> secretKey = std::nullopt) {
    const auto& c = service->speechCredentials();
    speech::RecognizerFactory::Scope factory([&](const speech::SpeechConfig& config) {
      speech::CloudRecognizerOptions options;
      options.host = service->host();
      options.makeSource = [path = question.string()] {
        return std::make_unique<audio::WavFileSource>(path);
      };
      if (adjust) adjust(options);
      return speech::CloudRecognizer::make(config, options);
    });
    auto asr = OrvAsr::make({c.appId, c.secretId, secretKey.value_or(c.secretKey)});
    asr->setDelegate(delegate);
    return asr;
  }
  void start(OrvAsr& asr) {
    // The result callback fires only on refusal, so any call at all fails the test.
    asr.start(std::make_shared<OrvAsrSource>(), nullptr, [](bool) { ADD_FAILURE() << "refused"; });
  }
  // Runs the manual clock's queue until the predicate holds; false means the wait limit passed
  // first.
  bool waitFor(const std::function<bool()>& done) { return clock.queue().runUntil(done, test::kPeerWait); }
  std::size_t count(const std::string& event) const {
    return static_cast<std::size_t>(std::count(delegate->events.begin(), delegate->events.end(), event));
  }
  // Only warning lines; each test expects none or exactly one.
  Strings warnings() const {
    Strings out;
    for (const auto& line : log.lines()) {
      if (line.level == OrvLogLevel::warning) out.push_back(line.text);
    }
    return out;
  }

  // The members are destroyed in reverse order, so the temporary directory and mock service go
  // before the session scope and clock.
  test::ManualClockScope clock;
  test::LogCapture log;
  audio::AudioSession::Scope session{std::make_shared<audio::ScriptedAudioSession>()};
  test::MockServiceScope service;
  test::TempDir dir;
  std::filesystem::path question = dir.path() / "question.wav";
  std::shared_ptr<Events> delegate = std::make_shared<Events>();
};

TEST_F(OrvAsrCloudTest, TheSentenceArrivesAsPartialsThenOneFinalAndTheEndFollowsTheStop) {
  mock::SpeechScript script;
  // The mock emits its sentence after 6400 audio bytes, well within the three-second tone.
  script.sentenceAfterBytes = 6400;
  service->setSpeechScript(script);
  const auto asr = make();
  start(*asr);
  ASSERT_TRUE(waitFor([&] { return count("final:你能做什么？") == 1; }));
  asr->end();
  ASSERT_TRUE(waitFor([&] { return count("end") == 1; }));
  EXPECT_EQ(delegate->events, (Strings{"partial:你", "partial:你能做", "final:你能做什么？", "end"}));
  EXPECT_TRUE(warnings().empty()) << testing::PrintToString(warnings());
  // The only text message the client sends is the end request; the audio travels as frames.
  EXPECT_EQ(service->speechSessions().at(0).texts, Strings{R"({"type":"end"})"});
}

TEST_F(OrvAsrCloudTest, AStopRightAfterTheStartOpensNoConnectionToTheService) {
  mock::SpeechScript script;
  // A threshold this large means no sentence ever arrives.
  script.sentenceAfterBytes = 1u << 30;
  service->setSpeechScript(script);
  const auto connectionsBefore = service->connectionCount();
  const auto asr = make();
  start(*asr);
  // Ending before the recording has connected must still produce one "end" event.
  asr->end();
  ASSERT_TRUE(waitFor([&] { return count("end") == 1; }));

  // A second recording, which connects: once the service sees it, anything the first one had
  // on its way has come and gone.
  start(*asr);
  // Waits for the second recording's audio to reach the service before checking that the first
  // left no session behind.
  ASSERT_TRUE(waitFor([&] {
    const auto sessions = service->speechSessions();
    return sessions.size() == 1 && !sessions[0].frames.empty();
  }));
  asr->end();
  ASSERT_TRUE(waitFor([&] { return count("end") == 2; }));
  EXPECT_TRUE(service->speechSessions()[0].endReceived) << "the second one was stopped as usual";
  ASSERT_TRUE(waitFor([&] { return service->openSpeechConnections() == 0; }));
  EXPECT_EQ(service->speechSessions().size(), 1u);
  // Of the two recordings, only one opened a connection.
  EXPECT_EQ(service->connectionCount() - connectionsBefore, 1u);
  EXPECT_EQ(delegate->events, (Strings{"end", "end"}));
  EXPECT_TRUE(warnings().empty()) << testing::PrintToString(warnings());
}

// Each case breaks one step: a wrong key for authentication, a scripted error after 3200 bytes, a
// close without a final message after 3200 bytes, and a source pointed at a PulseAudio server that
// does not exist. Every case must still end once with a single warning.
TEST_F(OrvAsrCloudTest, EachFailureEndsTheRecordingOnceWithAWarningInTheLibrarysLog) {
  const struct {
    const char* name;
    std::function<void(mock::SpeechScript&)> script;
    std::function<void(speech::CloudRecognizerOptions&)> options;
    std::optional<std::string> secretKey;
    std::string warning;
  } cases[] = {
      {"authentication",
       [](auto&) {},
       {},
       "wrong-secret-key",
       "speech recognition: the service reported error 4002: authentication failed"},
      {"server error while streaming",
       [](auto& s) {
         s.failure = mock::SpeechFailure{3200, 5000, "engine busy"};
       },
       {},
       std::nullopt,
       "speech recognition: the service reported error 5000: engine busy"},
      {"closed without a final message",
       [](auto& s) { s.closeAfterBytes = 3200; },
       {},
       std::nullopt,
       "speech recognition: the service closed the connection before its final message (close code 1000)"},
      {"recording cannot begin", [](auto&) {},
       [](auto& o) {
         o.makeSource = [] {
           return std::make_unique<audio::PulseAudioSource>("unix:/nonexistent/tzsdk-no-server");
         };
       },
       std::nullopt, "speech recognition: recording failed: The microphone cannot be opened: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mock::SpeechScript script;
    script.sentenceAfterBytes = 1u << 30;
    c.script(script);
    service->setSpeechScript(script);
    delegate->events.clear();
    log.clear();

    const auto asr = make(c.options, c.secretKey);
    start(*asr);
    ASSERT_TRUE(waitFor([&] { return count("end") == 1; }));
    ASSERT_TRUE(waitFor([&] { return service->openSpeechConnections() == 0; }));
    // Drains anything still queued so that late extra events or warnings would show in the checks
    // below.
    clock.queue().runPending();
    EXPECT_EQ(delegate->events, Strings{"end"});
    const auto lines = warnings();
    ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
    // Prefix match: the recording-failure message goes on with detail after the colon.
    EXPECT_EQ(lines[0].rfind(c.warning, 0), 0u) << lines[0];
    for (const auto& line : log.lines()) {
      // No log line may contain the mock's secret key, even when the key itself is the cause of
      // the failure.
      EXPECT_EQ(line.text.find(service->speechCredentials().secretKey), std::string::npos) << line.text;
    }
  }
}

}  // namespace
}  // namespace tzsdk
