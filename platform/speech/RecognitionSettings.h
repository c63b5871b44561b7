#pragma once

#include <cstdint>

namespace tzsdk::speech {

// The voice-activity settings a recogniser sends with each recognition.
struct RecognitionSettings {
  // Whether the service's voice-activity detection cuts the speech into segments (1) or not
  // (0): the service's "needvad" parameter.
  std::int64_t needVad = 0;
  // Milliseconds of silence that end a segment: the service's "vad_silence_time" parameter.
  std::int64_t vadSilenceTime = 1000;

  bool operator==(const RecognitionSettings&) const = default;
};

}  // namespace tzsdk::speech
