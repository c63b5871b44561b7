#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "facade/RoadFixture.h"
#include "platform/audio/WavFileSource.h"
#include "platform/speech/CloudRecognizer.h"
#include "support/TempDir.h"
#include "support/TestWav.h"

namespace tzsdk::test {
namespace {

using namespace std::chrono_literals;
using S = OrvTzSdkState;
using Texts = std::vector<std::string>;

// The question step with the cloud recogniser against the stand-in's speech side: a WAV file
// stands for the user at the microphone, the library's credentials are the stand-in's.
class SpeechRoad : public RoadFixture {
 protected:
  SpeechRoad() {
    TestWav::write(question_, TestWav::tone(3s, 22050));
    const auto& credentials = service_->speechCredentials();
    for (const auto& [name, value] : {std::pair{"TZSDK_ASR_APP_ID", credentials.appId},
                                      std::pair{"TZSDK_ASR_SECRET_ID", credentials.secretId},
                                      std::pair{"TZSDK_ASR_SECRET_KEY", credentials.secretKey}}) {
      if (const char* previous = std::getenv(name)) saved_.emplace_back(name, previous);
      ::setenv(name, value.c_str(), 1);
    }
    mock::SpeechScript script;
    script.sentenceAfterBytes = 6400;  // 200 ms of sound
    service_->setSpeechScript(script);
  }
  ~SpeechRoad() override {
    for (const char* name : {"TZSDK_ASR_APP_ID", "TZSDK_ASR_SECRET_ID", "TZSDK_ASR_SECRET_KEY"})
      ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }

  speech::RecognizerFactory::Make cloud() {
    return [this](const speech::SpeechConfig& config) -> std::shared_ptr<speech::RealTimeRecognizer> {
      requested_.push_back(config);
      speech::CloudRecognizerOptions options;
      options.host = service_->host();
      options.makeSource = [path = question_.string()] {
        return std::make_unique<audio::WavFileSource>(path);
      };
      return speech::CloudRecognizer::make(config, options);
    };
  }
  bool asrEnded() const {
    const auto journal = audio_->journal();
    return std::find(journal.begin(), journal.end(), "setCategory(ambient)") != journal.end();
  }

  TempDir dir_;
  std::filesystem::path question_ = dir_.path() / "question.wav";
  std::vector<std::pair<std::string, std::string>> saved_;
  std::vector<speech::SpeechConfig> requested_;
  speech::RecognizerFactory::Scope cloudScope_{cloud()};
};

TEST_F(SpeechRoad, ASpokenQuestionIsRecognisedAskedAndAnsweredAndStopAsrEndsTheRecording) {
  showFigure();
  ASSERT_EQ(requested_.size(), 1u);
  EXPECT_EQ(requested_[0].appId, service_->speechCredentials().appId);
  audio_->clearJournal();
  log_.clear();

  sdk_->openAsr(std::make_shared<OrvAsrRequestConfig>(1, 800));
  ASSERT_TRUE(waitForState(S::talking)) << testing::PrintToString(log_.texts());

  // The recognised sentence went to the FAQ endpoint once, and its answer is being spoken.
  const auto asks = service_->requests(mock::MockService::kFaqAskPath);
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].jsonBody().value()["text"], "你能做什么？");
  Texts results;
  for (const auto& text : log_.texts()) {
    if (text.rfind("slice result = ", 0) == 0 || text.rfind("segment msg = ", 0) == 0)
      results.push_back(text);
  }
  EXPECT_EQ(results, (Texts{"slice result = 你", "slice result = 你能做", "segment msg = 你能做什么？"}));
  EXPECT_FALSE(asrEnded());

  sdk_->stopAsr();
  ASSERT_TRUE(waitFor([&] { return asrEnded(); }));
  const auto sessions = service_->speechSessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_TRUE(sessions[0].authenticated);
  EXPECT_EQ(sessions[0].query.at("needvad"), "1");
  EXPECT_EQ(sessions[0].query.at("vad_silence_time"), "800");
  EXPECT_EQ(sessions[0].framesBeforeHandshake(), 0u);
  EXPECT_EQ(sessions[0].texts, Texts{R"({"type":"end"})"});
  EXPECT_EQ(audio_->journal(), (Texts{"recordPermission", "setCategory(record)", "setActive(true)",
                                      "setCategory(ambient)", "setActive(true)"}));
  EXPECT_EQ(service_->requests(mock::MockService::kFaqAskPath).size(), 1u);
  for (const auto& text : log_.texts()) {
    EXPECT_EQ(text.find(service_->speechCredentials().secretKey), std::string::npos) << text;
    EXPECT_EQ(text.find("signature="), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace tzsdk::test
