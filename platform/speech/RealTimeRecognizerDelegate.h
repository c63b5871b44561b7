#pragma once

#include "platform/speech/RecognitionResult.h"

namespace tzsdk::speech {

class RealTimeRecognizer;

// What a recogniser reports. Every call arrives on the main queue; each has an empty default,
// so a delegate implements only what it needs.
class RealTimeRecognizerDelegate {
 public:
  virtual ~RealTimeRecognizerDelegate() = default;

  // A partial text of the sentence being spoken; it may still change.
  virtual void onPartialResult(RealTimeRecognizer& /*recognizer*/,
                               const RecognitionResult& /*result*/) {}
  // The final text of a sentence (a segment).
  virtual void onSegmentResult(RealTimeRecognizer& /*recognizer*/,
                               const RecognitionResult& /*result*/) {}
  // Recording has ended, after `stop()` or by the recogniser's own decision.
  virtual void onRecordingStopped(RealTimeRecognizer& /*recognizer*/) {}
};

}  // namespace tzsdk::speech
