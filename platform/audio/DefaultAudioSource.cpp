#include "platform/audio/DefaultAudioSource.h"

#include "platform/audio/PulseAudioSource.h"
#include "platform/audio/WavFileSource.h"
#include "platform/base/Environment.h"

namespace tzsdk::audio {

std::unique_ptr<AudioSource> DefaultAudioSource::make(std::shared_ptr<dispatch::Clock> clock) {
  if (auto file = environmentSetting(kFileSetting, ""); !file.empty()) {
    return std::make_unique<WavFileSource>(std::move(file), std::move(clock));
  }
  return std::make_unique<PulseAudioSource>();
}

AudioSourceFactory DefaultAudioSource::factory(std::shared_ptr<dispatch::Clock> clock) {
  return [clock = std::move(clock)] { return make(clock); };
}

}  // namespace tzsdk::audio
