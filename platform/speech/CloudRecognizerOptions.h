#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/audio/AudioSource.h"
#include "platform/dispatch/Clock.h"

namespace tzsdk::speech {

// How a `CloudRecognizer` reaches the service and records.
struct CloudRecognizerOptions {
  static constexpr const char* kHostSetting = "TZSDK_ASR_HOST";

  // "name" or "name:port" of the service; empty: the TZSDK_ASR_HOST setting, read at every
  // start, or else the service's own host.
  std::string host;
  std::string engineModelType = "16k_zh";
  // The source of each recording; empty: the WAV file of TZSDK_ASR_AUDIO_FILE (read at real-time
  // pace on `clock`), or else the microphone.
  audio::AudioSourceFactory makeSource;
  // Paces the frames sent (and a WAV file's chunks) and dates the requests; null: the system
  // clock. The time-outs below follow the main queue's clock.
  std::shared_ptr<dispatch::Clock> clock;
  // From the start of the connection to the service's answer to it.
  dispatch::Duration openTimeout = std::chrono::seconds(10);
  // From `stop()` to the service's final message.
  dispatch::Duration finalTimeout = std::chrono::seconds(15);
};

}  // namespace tzsdk::speech
