#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <regex>

#include "platform/audio/PulseAudioSource.h"
#include "platform/audio/WavFileSource.h"
#include "platform/base/DiagnosticLog.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/speech/CloudRecognizer.h"
#include "support/LoopbackPort.h"
#include "support/ManualClockScope.h"
#include "support/MockServiceScope.h"
#include "support/PeerWait.h"
#include "support/TempDir.h"
#include "support/TestWav.h"

namespace tzsdk::speech {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using Level = DiagnosticLog::Level;

// Every report, in order: "partial:T", "segment:T", "stopped".
class Reports final : public RealTimeRecognizerDelegate {
 public:
  void onPartialResult(RealTimeRecognizer&, const RecognitionResult& result) override {
    add("partial:" + result.text);
  }
  void onSegmentResult(RealTimeRecognizer&, const RecognitionResult& result) override {
    add("segment:" + result.text);
  }
  void onRecordingStopped(RealTimeRecognizer&) override { add("stopped"); }

  Strings events;
  bool onMain = true;
  std::size_t count(const std::string& event) const {
    return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
  }

 private:
  void add(std::string event) {
    onMain = onMain && dispatch::MainQueue::shared().isMainThread();
    events.push_back(std::move(event));
  }
};

// The platform's diagnostic lines while it lives.
class DiagnosticCapture {
 public:
  DiagnosticCapture()
      : previous_(DiagnosticLog::setSink([this](Level level, std::string_view text) {
          std::lock_guard lock(mutex_);
          lines_.emplace_back(level, std::string(text));
        })) {}
  ~DiagnosticCapture() { DiagnosticLog::setSink(std::move(previous_)); }

  std::vector<std::pair<Level, std::string>> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  Strings warnings() const {
    Strings out;
    for (const auto& [level, text] : lines()) {
      if (level == Level::warning) out.push_back(text);
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<Level, std::string>> lines_;
  DiagnosticLog::Sink previous_;
};

class CloudRecognizerTest : public ::testing::Test {
 public:
  CloudRecognizerTest() { test::TestWav::write(question, test::TestWav::tone(3s, 22050)); }

  SpeechConfig credentials() const {
    const auto& c = service->speechCredentials();
    return {c.appId, c.secretId, c.secretKey, 0};
  }
  CloudRecognizerOptions options() const {
    CloudRecognizerOptions o;
    o.host = service->host();
    o.makeSource = [path = question.string()] { return std::make_unique<audio::WavFileSource>(path); };
    return o;
  }
  std::shared_ptr<CloudRecognizer> make(SpeechConfig config, CloudRecognizerOptions o) {
    auto recognizer = CloudRecognizer::make(std::move(config), std::move(o));
    recognizer->setDelegate(reports);
    return recognizer;
  }
  std::shared_ptr<CloudRecognizer> make() { return make(credentials(), options()); }

  bool waitFor(const std::function<bool()>& done) { return clock.queue().runUntil(done, test::kPeerWait); }
  bool waitForEvent(const std::string& event, std::size_t times = 1) {
    return waitFor([&] { return reports->count(event) >= times; });
  }
  // Lets whatever is still under way finish: the service sees no connection and the main
  // queue has nothing left to do.
  void settle() {
    ASSERT_TRUE(waitFor([&] { return service->openSpeechConnections() == 0; }));
    clock.queue().runPending();
  }
  static bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

  test::ManualClockScope clock;  // the main queue's: time-outs move only when a test says so
  test::MockServiceScope service;
  test::TempDir dir;
  std::filesystem::path question = dir.path() / "question.wav";
  DiagnosticCapture log;
  std::shared_ptr<Reports> reports = std::make_shared<Reports>();
};

TEST_F(CloudRecognizerTest,
       StreamsPacedFramesAfterTheHandshakeReportsTheSentenceAndEndsAfterTheFinalMessage) {
  mock::SpeechScript script;
  script.handshakeDelay = 300ms;
  script.sentenceAfterBytes = 12800;  // 400 ms of sound
  service->setSpeechScript(script);
  const auto recognizer = make();
  EXPECT_EQ(recognizer->settings(), (RecognitionSettings{1, 1000}));
  recognizer->start();

  ASSERT_TRUE(waitForEvent("segment:你能做什么？")) << testing::PrintToString(reports->events);
  EXPECT_EQ(reports->events, (Strings{"partial:你", "partial:你能做", "segment:你能做什么？"}));
  recognizer->stop();
  ASSERT_TRUE(waitForEvent("stopped"));
  settle();
  EXPECT_EQ(reports->count("stopped"), 1u);
  EXPECT_TRUE(reports->onMain);

  const auto sessions = service->speechSessions();
  ASSERT_EQ(sessions.size(), 1u);
  const auto& session = sessions[0];
  EXPECT_TRUE(session.authenticated);
  EXPECT_EQ(session.host, service->host());
  const auto& query = session.query;
  EXPECT_EQ(query.at("secretid"), credentials().secretId);
  EXPECT_EQ(query.at("engine_model_type"), "16k_zh");
  EXPECT_EQ(query.at("voice_format"), "1");
  EXPECT_EQ(query.at("needvad"), "1");
  EXPECT_EQ(query.at("vad_silence_time"), "1000");
  EXPECT_TRUE(std::regex_match(query.at("voice_id"), std::regex("[0-9a-f-]{36}")));
  EXPECT_TRUE(std::regex_match(query.at("nonce"), std::regex("[1-9][0-9]{0,9}")));
  const auto timestamp = std::stoll(query.at("timestamp"));
  EXPECT_EQ(std::stoll(query.at("expired")), timestamp + 86400);
  EXPECT_NEAR(static_cast<double>(timestamp),
              static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count()),
              60);

  // The sound: whole frames, none before the answer, never ahead of real time.
  ASSERT_GE(session.frames.size(), 10u);
  for (const auto& frame : session.frames) EXPECT_EQ(frame.bytes, 1280u);
  EXPECT_EQ(session.framesBeforeHandshake(), 0u);
  EXPECT_LE(session.maxLeadOverRealTime(), 80ms);
  EXPECT_EQ(session.texts, Strings{R"({"type":"end"})"}) << "the end comes after the last frame";
  EXPECT_TRUE(session.endReceived);

  // One line names the address, without its signature; no secret anywhere; no warning.
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, Level::info);
  EXPECT_EQ(lines[0].second, "speech recognition: connecting to wss://" + service->host() +
                                 session.target.substr(0, session.target.find("&signature=")));
  EXPECT_FALSE(contains(lines[0].second, "signature"));
  EXPECT_FALSE(contains(lines[0].second, credentials().secretKey));
  EXPECT_FALSE(contains(lines[0].second, query.at("signature").substr(0, 8)));
}

TEST_F(CloudRecognizerTest, EachStartUsesTheSettingsInForceAndANewVoiceAndEndsTheOneBefore) {
  mock::SpeechScript script;
  script.sentenceAfterBytes = 1u << 30;  // no sentence
  service->setSpeechScript(script);
  const auto recognizer = make();
  recognizer->setNeedVad(0);
  recognizer->setVadSilenceTime(600);
  recognizer->start();
  ASSERT_TRUE(waitFor([&] { return service->openSpeechConnections() == 1; }));
  recognizer->setVadSilenceTime(1500);
  recognizer->start();
  ASSERT_TRUE(waitForEvent("stopped")) << "the first start's report, before the second begins";
  ASSERT_TRUE(waitFor([&] {  // the second one streaming: a stop before would send nothing
    const auto sessions = service->speechSessions();
    return sessions.size() == 2 && !sessions[1].frames.empty() && service->openSpeechConnections() == 1;
  }));
  recognizer->stop();
  ASSERT_TRUE(waitForEvent("stopped", 2));
  settle();

  EXPECT_EQ(reports->events, (Strings{"stopped", "stopped"}));
  const auto sessions = service->speechSessions();
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].query.at("needvad"), "0");
  EXPECT_EQ(sessions[0].query.at("vad_silence_time"), "600");
  EXPECT_EQ(sessions[1].query.at("needvad"), "0");
  EXPECT_EQ(sessions[1].query.at("vad_silence_time"), "1500");
  EXPECT_NE(sessions[0].query.at("voice_id"), sessions[1].query.at("voice_id"));
  EXPECT_FALSE(sessions[0].endReceived) << "a replaced recording is dropped, not finished";
  EXPECT_TRUE(sessions[1].endReceived);
  EXPECT_TRUE(log.warnings().empty());
}

TEST_F(CloudRecognizerTest, AStopBeforeTheServiceTakesTheConnectionEndsAtOnceAndSendsNothing) {
  const struct {
    const char* name;
    std::function<void(CloudRecognizerTest&)> beforeTheStop;
    std::size_t connections;  // what the service saw of the stopped recording
  } cases[] = {
      {"stopped right after the start: no connection at all", [](auto&) {}, 0},
      {"stopped while the service has not answered the connection",
       [](auto& t) { ASSERT_TRUE(t.waitFor([&] { return t.service->openSpeechConnections() == 1; })); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mock::SpeechScript silent;
    silent.handshakeDelay.reset();  // the connection is never answered
    silent.sentenceAfterBytes = 1u << 30;
    service->setSpeechScript(silent);
    service->clearRecords();
    reports->events.clear();
    const auto connectionsBefore = service->connectionCount();
    const auto linesBefore = log.lines().size();

    const auto recognizer = make();
    recognizer->start();
    c.beforeTheStop(*this);
    recognizer->stop();
    ASSERT_TRUE(waitForEvent("stopped"));
    EXPECT_EQ(reports->events, Strings{"stopped"});
    ASSERT_TRUE(waitFor([&] { return service->openSpeechConnections() == 0; }));

    // A second recording on the same recogniser, which connects: by the time the service sees
    // it, whatever the first one had on its way has come and gone (one queue serves both).
    mock::SpeechScript answering;
    answering.sentenceAfterBytes = 1u << 30;
    service->setSpeechScript(answering);
    recognizer->start();
    ASSERT_TRUE(waitFor([&] {  // streaming: the service has answered and sound flows
      const auto sessions = service->speechSessions();
      return sessions.size() == c.connections + 1 && !sessions.back().frames.empty();
    }));
    recognizer->stop();
    ASSERT_TRUE(waitForEvent("stopped", 2));
    settle();

    const auto sessions = service->speechSessions();
    ASSERT_EQ(sessions.size(), c.connections + 1);
    EXPECT_EQ(service->connectionCount() - connectionsBefore, c.connections + 1);
    for (std::size_t i = 0; i < c.connections; ++i) {
      EXPECT_TRUE(sessions[i].frames.empty()) << "no sound";
      EXPECT_TRUE(sessions[i].texts.empty()) << "not even the end of the stream";
    }
    EXPECT_TRUE(sessions.back().endReceived) << "the second recording was stopped as usual";
    EXPECT_TRUE(log.warnings().empty()) << testing::PrintToString(log.warnings());
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(linesBefore), lines.end(),
                            [](const auto& line) {
                              return line.second ==
                                     "speech recognition: stopped before the service took the "
                                     "connection; nothing was sent";
                            }),
              1);
  }
}

TEST_F(CloudRecognizerTest, EveryOtherWayARecognitionEndsReportsOnceAndSaysWhy) {
  test::LoopbackPort closedPort;
  closedPort.close();
  const struct {
    const char* name;
    std::function<void(SpeechConfig&, CloudRecognizerOptions&, mock::SpeechScript&)> arrange;
    std::string warning;  // the start of the one warning
    bool connects;
  } cases[] = {
      {"wrong secret key", [](auto& c, auto&, auto&) { c.secretKey = "not-the-key"; },
       "speech recognition: the service reported error 4002: authentication failed", true},
      {"unknown secret id", [](auto& c, auto&, auto&) { c.secretId = "AKIDsomebodyElse"; },
       "speech recognition: the service reported error 4002: ", true},
      {"service error while streaming",
       [](auto&, auto&, auto& s) {
         s.failure = mock::SpeechFailure{6400, 5001, "mock engine failure"};
       },
       "speech recognition: the service reported error 5001: mock engine failure", true},
      {"service closes without a final message", [](auto&, auto&, auto& s) { s.closeAfterBytes = 6400; },
       "speech recognition: the service closed the connection before its final message (close code 1000)",
       true},
      {"sound file missing",
       [this](auto&, auto& o, auto&) {
         o.makeSource = [path = (dir.path() / "missing.wav").string()] {
           return std::make_unique<audio::WavFileSource>(path);
         };
       },
       "speech recognition: recording failed: The sound file", false},
      {"no sound server",
       [](auto&, auto& o, auto&) {
         o.makeSource = [] {
           return std::make_unique<audio::PulseAudioSource>("unix:/nonexistent/tzsdk-no-server");
         };
       },
       "speech recognition: recording failed: The microphone cannot be opened: ", false},
      {"service unreachable",
       [&](auto&, auto& o, auto&) { o.host = "127.0.0.1:" + std::to_string(closedPort.port()); },
       "speech recognition: the connection failed: Could not connect to the server.", false},
      {"host that is more than a server", [](auto&, auto& o, auto&) { o.host = "127.0.0.1/elsewhere"; },
       "speech recognition: cannot connect: the speech service's host \"127.0.0.1/elsewhere\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = credentials();
    auto o = options();
    mock::SpeechScript script;
    script.sentenceAfterBytes = 1u << 30;
    c.arrange(config, o, script);
    service->setSpeechScript(script);
    service->clearRecords();
    reports->events.clear();
    const auto before = log.warnings().size();

    const auto recognizer = make(config, o);
    recognizer->start();
    ASSERT_TRUE(waitForEvent("stopped"));
    settle();
    EXPECT_EQ(reports->events, Strings{"stopped"});
    const auto warnings = log.warnings();
    ASSERT_EQ(warnings.size(), before + 1) << testing::PrintToString(warnings);
    EXPECT_EQ(warnings.back().rfind(c.warning, 0), 0u) << warnings.back();
    EXPECT_FALSE(contains(warnings.back(), config.secretKey));
    EXPECT_EQ(service->speechSessions().empty(), !c.connects);
    recognizer->stop();  // nothing to stop any more
    clock.queue().runPending();
    EXPECT_EQ(reports->events, Strings{"stopped"});
  }
}

TEST_F(CloudRecognizerTest, AServiceThatDoesNotAnswerTheConnectionOrTheEndIsGivenUpOn) {
  const struct {
    const char* name;
    std::function<void(mock::SpeechScript&)> arrange;
    std::function<void(CloudRecognizerTest&, CloudRecognizer&)> act;
    dispatch::Duration wait;
    std::string warning;
  } cases[] = {
      {"no answer to the connection", [](auto& s) { s.handshakeDelay.reset(); },
       [](auto& t, auto&) {
         ASSERT_TRUE(t.waitFor([&] { return t.service->openSpeechConnections() == 1; }));
       },
       10s, "speech recognition: the service did not answer the connection within 10000 ms"},
      {"no final message", [](auto& s) { s.onEnd = mock::SpeechScript::OnEnd::nothing; },
       [](auto& t, auto& recognizer) {
         ASSERT_TRUE(t.waitFor([&] {
           return t.service->speechSessions().size() == 1 &&
                  t.service->speechSessions()[0].frames.size() >= 2;
         }));
         recognizer.stop();
         ASSERT_TRUE(t.waitFor([&] { return t.service->speechSessions()[0].endReceived; }));
       },
       15s, "speech recognition: no final message from the service within 15000 ms of the stop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mock::SpeechScript script;
    script.sentenceAfterBytes = 1u << 30;
    c.arrange(script);
    service->setSpeechScript(script);
    service->clearRecords();
    reports->events.clear();

    const auto recognizer = make();
    recognizer->start();
    c.act(*this, *recognizer);
    clock.fastForward(c.wait - 1ms);
    EXPECT_TRUE(reports->events.empty());
    clock.fastForward(1ms);
    EXPECT_EQ(reports->events, Strings{"stopped"});
    EXPECT_EQ(log.warnings().back(), c.warning);
    settle();
  }
}

TEST_F(CloudRecognizerTest, AnUnreadableMessageIsLoggedAndRecognitionGoesOn) {
  mock::SpeechScript script;
  script.handshakeDelay = 100ms;
  script.sentenceAfterBytes = 6400;
  service->setSpeechScript(script);
  const auto recognizer = make();
  recognizer->start();
  ASSERT_TRUE(waitFor([&] { return service->openSpeechConnections() == 1; }));
  service->sendSpeechText("{\"code\": \"zero\"}");
  ASSERT_TRUE(waitForEvent("segment:你能做什么？"));
  recognizer->stop();
  ASSERT_TRUE(waitForEvent("stopped"));
  settle();
  EXPECT_EQ(
      log.warnings(),
      Strings{"speech recognition: a message from the service cannot be read (\"code\" is not an integer)"});
  EXPECT_EQ(reports->count("stopped"), 1u);
}

TEST_F(CloudRecognizerTest, UnreadableMessagesAreWarnedAtMostTenTimesThenCounted) {
  mock::SpeechScript script;
  script.sentenceAfterBytes = 1u << 30;  // no sentence
  service->setSpeechScript(script);
  const auto recognizer = make();
  recognizer->start();
  ASSERT_TRUE(waitFor([&] { return service->openSpeechConnections() == 1; }));
  service->speechSockets().flood("not json", 500);
  service->sendSpeechText(R"({"code":4000,"message":"enough"})");
  ASSERT_TRUE(waitForEvent("stopped"));
  settle();
  const auto warnings = log.warnings();
  EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                          [](const auto& w) { return contains(w, "a message from the service cannot be read"); }),
            10);
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(),
                       "speech recognition: messages that cannot be read: 490 more in 10 s, not logged one by one"),
            1);
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), "speech recognition: the service reported error 4000: enough"),
            1);
  EXPECT_EQ(warnings.size(), 12u);
}

TEST_F(CloudRecognizerTest, ARecogniserLetGoWhileRecordingReportsNothingAndClosesTheConnection) {
  mock::SpeechScript script;
  script.sentenceAfterBytes = 1280 * 3;
  service->setSpeechScript(script);
  auto recognizer = make();
  recognizer->start();
  ASSERT_TRUE(waitFor([&] {
    const auto sessions = service->speechSessions();
    return !sessions.empty() && sessions[0].frames.size() >= 2;
  }));
  const std::weak_ptr<CloudRecognizer> weak = recognizer;
  recognizer.reset();
  EXPECT_TRUE(weak.expired());
  settle();
  EXPECT_TRUE(reports->events.empty()) << "not even the sentence the service recognised meanwhile";
}

}  // namespace
}  // namespace tzsdk::speech
