#pragma once

#include <cstdint>
#include <memory>

#include "platform/speech/RealTimeRecognizerDelegate.h"
#include "platform/speech/RecognitionSettings.h"

namespace tzsdk::speech {

// A real-time recogniser of the cloud speech-recognition service. It records the microphone
// itself, streams the audio to the service and reports results and the end of recording to
// its delegate on the main queue. Made by `RecognizerFactory`.
class RealTimeRecognizer {
 public:
  virtual ~RealTimeRecognizer() = default;

  // Held weakly: a delegate that is gone receives nothing.
  virtual void setDelegate(std::weak_ptr<RealTimeRecognizerDelegate> delegate) = 0;

  // The settings the next `start()` uses; they stay for later starts until changed.
  virtual RecognitionSettings settings() const = 0;
  virtual void setNeedVad(std::int64_t needVad) = 0;
  virtual void setVadSilenceTime(std::int64_t milliseconds) = 0;

  // Begins recording and recognition; a start while recording begins again.
  virtual void start() = 0;
  // Ends recording; the recording-stopped report follows. Does nothing while not recording.
  virtual void stop() = 0;
};

}  // namespace tzsdk::speech
