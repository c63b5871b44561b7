#include "platform/audio/SpeechPcm.h"

#include <algorithm>
#include <cmath>

namespace tzsdk::audio {
namespace {

void append(std::vector<std::uint8_t>& out, double value) {
  // A float file may hold anything; what is not a number is silence.
  if (std::isnan(value)) value = 0;
  const double scaled = std::clamp(std::round(value * 32768.0), -32768.0, 32767.0);
  const auto sample = static_cast<std::uint16_t>(static_cast<std::int16_t>(scaled));
  out.push_back(static_cast<std::uint8_t>(sample & 0xFF));
  out.push_back(static_cast<std::uint8_t>(sample >> 8));
}

}  // namespace

std::vector<std::uint8_t> SpeechPcm::fromWav(const WavAudio& audio) {
  const std::size_t inputFrames = audio.frameCount();
  // Mixed on the fly rather than kept: a long file would otherwise take eight bytes a frame.
  const auto mono = [&audio](std::size_t frame) {
    double sum = 0;
    for (int channel = 0; channel < audio.channels; ++channel) sum += audio.sample(frame, channel);
    return sum / audio.channels;
  };

  std::vector<std::uint8_t> out;
  if (audio.sampleRate == kSampleRate) {
    out.reserve(inputFrames * 2);
    for (std::size_t frame = 0; frame < inputFrames; ++frame) append(out, mono(frame));
    return out;
  }
  const std::size_t outputFrames =
      static_cast<std::size_t>(static_cast<unsigned long long>(inputFrames) * kSampleRate / audio.sampleRate);
  out.reserve(outputFrames * 2);
  // How many input samples one output sample spans.
  const double step = static_cast<double>(audio.sampleRate) / kSampleRate;
  for (std::size_t i = 0; i < outputFrames; ++i) {
    const double begin = static_cast<double>(i) * step;
    if (step > 1) {
      // Downsampling: the mean over [begin, begin + step), input sample k covering [k, k + 1).
      const double end = begin + step;
      double sum = 0;
      for (auto k = static_cast<std::size_t>(begin); k < inputFrames && static_cast<double>(k) < end; ++k) {
        const double overlap =
            std::min(end, static_cast<double>(k) + 1) - std::max(begin, static_cast<double>(k));
        sum += mono(k) * overlap;
      }
      append(out, sum / step);
    } else {
      const auto k = static_cast<std::size_t>(begin);
      const double fraction = begin - static_cast<double>(k);
      const double here = mono(k);
      const double next = k + 1 < inputFrames ? mono(k + 1) : here;
      append(out, here + (next - here) * fraction);
    }
  }
  return out;
}

}  // namespace tzsdk::audio
