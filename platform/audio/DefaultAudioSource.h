#pragma once

#include <memory>

#include "platform/audio/AudioSource.h"
#include "platform/dispatch/Clock.h"

namespace tzsdk::audio {

// The source a recording uses unless told otherwise: the WAV file named by the
// TZSDK_ASR_AUDIO_FILE setting, read at real-time pace on `clock` (null: the system clock),
// or else the microphone. The setting is read at every call.
class DefaultAudioSource {
 public:
  static constexpr const char* kFileSetting = "TZSDK_ASR_AUDIO_FILE";

  DefaultAudioSource() = delete;

  static std::unique_ptr<AudioSource> make(std::shared_ptr<dispatch::Clock> clock = nullptr);
  static AudioSourceFactory factory(std::shared_ptr<dispatch::Clock> clock = nullptr);
};

}  // namespace tzsdk::audio
