#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/speech/RealTimeRecognizer.h"
#include "platform/speech/RecognizerFactory.h"
#include "platform/speech/ScriptStep.h"

namespace tzsdk::speech {

// A recogniser that stands for a speaking user: it reports a script of partial results and
// final segments on the main queue while it records. Steps wait for recording: those given
// before `start()` play once it starts, and those not yet reported when it stops wait for the
// next start. `stop()` reports the end of recording on the main queue.
//
//   auto recognizer = ScriptedRecognizer::make();
//   RecognizerFactory::Scope factory(recognizer->factory());
//   ... the library makes and starts its recogniser ...
//   recognizer->say("你好", 200ms);  // "你", "你好" as partials, then "你好" as a segment
//
// Every method is safe from any thread; reports always come on the main queue.
class ScriptedRecognizer final : public RealTimeRecognizer,
                                 public std::enable_shared_from_this<ScriptedRecognizer> {
 public:
  static std::shared_ptr<ScriptedRecognizer> make(RecognitionSettings initial = {});

  // A factory function that hands out this recogniser and notes each configuration it is
  // asked with (`requestedConfigs`).
  RecognizerFactory::Make factory();
  std::vector<SpeechConfig> requestedConfigs() const;

  // Appends steps to the script.
  void play(std::vector<ScriptStep> steps);
  // Appends what a user saying `text` produces: partial results that grow word by word (one
  // character at a time for text outside ASCII), then `text` as the final segment. Each step
  // comes `spacing` after the previous one. An empty text gives one empty segment.
  void say(std::string_view text, dispatch::Duration spacing = {});
  void clearScript();
  std::size_t pendingStepCount() const;

  // What the recogniser has been asked to do.
  bool isRecording() const;
  // The settings in force at each start, in order.
  std::vector<RecognitionSettings> starts() const;
  std::size_t stopCount() const;
  std::shared_ptr<RealTimeRecognizerDelegate> delegate() const;

  // RealTimeRecognizer
  void setDelegate(std::weak_ptr<RealTimeRecognizerDelegate> delegate) override;
  RecognitionSettings settings() const override;
  void setNeedVad(std::int64_t needVad) override;
  void setVadSilenceTime(std::int64_t milliseconds) override;
  void start() override;
  void stop() override;

  // The steps `say` makes, without playing them.
  static std::vector<ScriptStep> stepsForSaying(std::string_view text, dispatch::Duration spacing);

  // Only `make` can build one: reports reach the recogniser through weak references to it.
  class Passkey {
    friend class ScriptedRecognizer;
    Passkey() = default;
  };
  ScriptedRecognizer(Passkey, RecognitionSettings initial);

 private:
  void scheduleNextLocked();
  void reportNext(std::uint64_t generation);
  void reportStopped();

  mutable std::mutex mutex_;
  std::weak_ptr<RealTimeRecognizerDelegate> delegate_;
  RecognitionSettings settings_;
  std::deque<ScriptStep> script_;
  bool recording_ = false;
  // Changes with every start and stop, so a report scheduled before it is dropped.
  std::uint64_t generation_ = 0;
  bool stepScheduled_ = false;
  std::vector<RecognitionSettings> starts_;
  std::size_t stopCount_ = 0;
  std::vector<SpeechConfig> requestedConfigs_;
};

}  // namespace tzsdk::speech
