#pragma once

#include <functional>
#include <memory>

#include "platform/speech/RealTimeRecognizer.h"
#include "platform/speech/SpeechConfig.h"

namespace tzsdk::speech {

// Where recognisers come from. The library asks `make` for one from the configuration alone;
// what it gets is whatever the installed function makes, or none.
//
// The built-in function makes a `CloudRecognizer`, which records the microphone (or the WAV
// file of TZSDK_ASR_AUDIO_FILE) and talks to the cloud service (or the host of TZSDK_ASR_HOST).
// An application may bring its own recogniser with `install`; tests install a
// `ScriptedRecognizer` (see `always`).
class RecognizerFactory {
 public:
  using Make = std::function<std::shared_ptr<RealTimeRecognizer>(const SpeechConfig&)>;

  RecognizerFactory() = delete;

  // A recogniser that records the microphone itself, or nullptr when none can be made.
  static std::shared_ptr<RealTimeRecognizer> make(const SpeechConfig& config);

  // Makes `make` use `function` (an empty function: the built-in one). Returns the previous one.
  static Make install(Make function);
  static Make builtIn();
  // A function that hands out `recognizer` every time (nullptr: refuses every time).
  static Make always(std::shared_ptr<RealTimeRecognizer> recognizer);

  // Installs a function for as long as it lives, then puts the earlier one back.
  class Scope {
   public:
    explicit Scope(Make function) : previous_(install(std::move(function))) {}
    ~Scope() { install(std::move(previous_)); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    Make previous_;
  };
};

}  // namespace tzsdk::speech
