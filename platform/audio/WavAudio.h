#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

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

  // A completely valid description, or nothing: RIFF/WAVE with one "fmt " chunk (1 to 32
  // channels, 1 kHz to 1 MHz) and one "data" chunk holding whole frames; unknown chunks are
  // skipped, odd-sized chunks are followed by a pad byte.
  static std::optional<WavAudio> parse(std::string_view bytes);
};

}  // namespace tzsdk::audio
