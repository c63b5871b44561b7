#pragma once

#include <cstdint>
#include <vector>

#include "platform/audio/WavAudio.h"

namespace tzsdk::audio {

// The sound a speech service takes: 16 kHz, 16-bit little-endian, mono PCM.
class SpeechPcm {
 public:
  SpeechPcm() = delete;

  static constexpr int kSampleRate = 16000;

  // `audio` mixed down to one channel (the mean of its channels) and brought to 16 kHz: each
  // output sample is the mean of the input over the time it covers when the input rate is
  // higher, a linear interpolation when it is lower. Samples beyond full scale are clipped;
  // samples that are not numbers (NaN in a float file) count as silence.
  static std::vector<std::uint8_t> fromWav(const WavAudio& audio);
};

}  // namespace tzsdk::audio
