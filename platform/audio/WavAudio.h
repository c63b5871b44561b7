#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/base/Expected.h"

namespace tzsdk::audio {

// How the samples of a WAV file are stored.
enum class WavSampleFormat { unsigned8, signed16, signed24, signed32, float32, float64 };

// The sound of a WAV file, parsed from its bytes: linear PCM (8, 16, 24 or 32 bits) or IEEE
// floating point (32 or 64 bits), in the plain or the extensible format. `samples` views the
// interleaved samples inside the bytes that were parsed, so it lives as long as they do.
struct WavAudio {
  int sampleRate = 0;
  int channels = 0;
  WavSampleFormat format = WavSampleFormat::signed16;
  std::string_view samples;

  std::size_t bytesPerSample() const;
  std::size_t frameCount() const {
    return samples.size() / (bytesPerSample() * static_cast<std::size_t>(channels));
  }
  // One sample of one channel, scaled to [-1, 1].
  double sample(std::size_t frame, int channel) const;

  // A completely valid description, or why there is none (a plain phrase naming the field
  // and its value, e.g. "the fmt chunk's channel count is 0; 1 to 32 are read"): RIFF/WAVE
  // with one "fmt " chunk (1 to 32 channels, 1 kHz to 1 MHz) and a "data" chunk; unknown chunks
  // are skipped, odd-sized chunks are followed by a pad byte.
  //
  // Files written to a pipe cannot go back to fill in their sizes: a RIFF or data size of 0,
  // 0xFFFFFFFF or 0x7FFFF000, or one that runs past the end of the file, means that the chunk
  // runs to the end of the file. The data holds the whole frames there are, so a file cut
  // short in its data is read up to its last whole frame.
  static Expected<WavAudio> parse(std::string_view bytes);
};

}  // namespace tzsdk::audio
