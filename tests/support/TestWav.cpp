#include "support/TestWav.h"

#include <cmath>
#include <fstream>
#include <numbers>

namespace tzsdk::test {

std::string TestWav::le16(std::uint32_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

std::string TestWav::le32(std::uint32_t value) { return le16(value & 0xFFFF) + le16(value >> 16); }

std::string TestWav::chunk(const std::string& id, const std::string& body) {
  std::string out = id + le32(static_cast<std::uint32_t>(body.size())) + body;
  if (body.size() % 2) out += '\0';
  return out;
}

std::string TestWav::riff(const std::string& chunks) {
  return "RIFF" + le32(static_cast<std::uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

std::string TestWav::pcm(int sampleRate, int channels, const std::vector<std::int32_t>& samples, int bits) {
  const int bytes = bits / 8;
  const std::string format =
      le16(1) + le16(static_cast<std::uint32_t>(channels)) + le32(static_cast<std::uint32_t>(sampleRate)) +
      le32(static_cast<std::uint32_t>(sampleRate * channels * bytes)) +
      le16(static_cast<std::uint32_t>(channels * bytes)) + le16(static_cast<std::uint32_t>(bits));
  std::string data;
  for (const auto sample : samples) {
    const auto value = static_cast<std::uint32_t>(sample);
    for (int i = 0; i < bytes; ++i) data += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  return riff(chunk("fmt ", format) + chunk("data", data));
}

std::string TestWav::tone(std::chrono::milliseconds duration, int sampleRate, int channels) {
  const auto frames =
      static_cast<std::size_t>(duration.count()) * static_cast<std::size_t>(sampleRate) / 1000;
  std::vector<std::int32_t> samples;
  samples.reserve(frames * static_cast<std::size_t>(channels));
  for (std::size_t i = 0; i < frames; ++i) {
    const double value = 0.5 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / sampleRate);
    for (int c = 0; c < channels; ++c)
      samples.push_back(static_cast<std::int32_t>(std::lround(value * 32767)));
  }
  return pcm(sampleRate, channels, samples);
}

void TestWav::write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tzsdk::test
