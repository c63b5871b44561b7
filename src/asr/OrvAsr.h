#pragma once

#include <functional>
#include <memory>

#include <tzsdk/OrvAsrRequestConfig.h>
#include <tzsdk/OrvAsrSource.h>

#include "platform/speech/RealTimeRecognizer.h"
#include "src/asr/OrvAsrConfig.h"
#include "src/asr/OrvAsrDelegate.h"

namespace tzsdk {

// Lets the user talk to the virtual human: checks the microphone permission, prepares the
// shared audio session for recording, applies the voice-activity settings, starts and stops
// the cloud recogniser, logs each result and passes it on to the delegate.
//
// The recogniser is made once, with the wrapper, and serves every start. When none can be
// made, `start` still checks the permission and prepares the session, and `end` does nothing.
class OrvAsr final : public std::enable_shared_from_this<OrvAsr>,
                     private speech::RealTimeRecognizerDelegate {
 public:
  // Makes the recogniser from the credentials and project id 0, and becomes its delegate.
  static std::shared_ptr<OrvAsr> make(OrvAsrConfig asrConfig);

  // Refusals (permission not granted, audio session refused, no recogniser) call `result`
  // once with false before `start` returns; a started recogniser does not call it.
  // `asrSource` is not read; `asrRequestConfig` may be null (the recogniser keeps its values).
  void start(const std::shared_ptr<OrvAsrSource>& asrSource,
             const std::shared_ptr<const OrvAsrRequestConfig>& asrRequestConfig,
             const std::function<void(bool)>& result);
  // Tells the recogniser to stop; `asrOnEnd` follows when recording has ended.
  void end();

  std::shared_ptr<OrvAsrDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<OrvAsrDelegate> delegate) { delegate_ = std::move(delegate); }

  class Passkey {
    friend class OrvAsr;
    Passkey() = default;
  };
  OrvAsr(Passkey, OrvAsrConfig asrConfig);

 private:
  // True only when the permission is granted; logs the permission state.
  static bool checkRecordPermission();

  void onPartialResult(speech::RealTimeRecognizer& recognizer,
                       const speech::RecognitionResult& result) override;
  void onSegmentResult(speech::RealTimeRecognizer& recognizer,
                       const speech::RecognitionResult& result) override;
  void onRecordingStopped(speech::RealTimeRecognizer& recognizer) override;

  OrvAsrConfig asrConfig_;
  std::shared_ptr<speech::RealTimeRecognizer> recognizer_;
  std::weak_ptr<OrvAsrDelegate> delegate_;
};

}  // namespace tzsdk
