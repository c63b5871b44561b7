#include "platform/audio/WavAudio.h"

#include <cstring>

namespace tzsdk::audio {
namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
constexpr int kMaxChannels = 32;
constexpr int kMinSampleRate = 1000;
constexpr int kMaxSampleRate = 1'000'000;
// The tail every standard sub-format GUID shares after its two-byte format code.
constexpr unsigned char kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::uint16_t le16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint32_t le32(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(le16(bytes, at)) | static_cast<std::uint32_t>(le16(bytes, at + 2)) << 16;
}

std::optional<WavSampleFormat> sampleFormat(std::uint16_t code, std::uint16_t bits) {
  if (code == kFormatPcm) {
    switch (bits) {
      case 8: return WavSampleFormat::unsigned8;
      case 16: return WavSampleFormat::signed16;
      case 24: return WavSampleFormat::signed24;
      case 32: return WavSampleFormat::signed32;
      default: return std::nullopt;
    }
  }
  if (code == kFormatFloat) {
    if (bits == 32) return WavSampleFormat::float32;
    if (bits == 64) return WavSampleFormat::float64;
  }
  return std::nullopt;
}

struct Format {
  int sampleRate = 0;
  int channels = 0;
  WavSampleFormat format = WavSampleFormat::signed16;
};

std::optional<Format> parseFormat(std::string_view chunk) {
  if (chunk.size() < 16) return std::nullopt;
  std::uint16_t code = le16(chunk, 0);
  const std::uint16_t channels = le16(chunk, 2);
  const std::uint32_t rate = le32(chunk, 4);
  const std::uint16_t blockAlign = le16(chunk, 12);
  const std::uint16_t bits = le16(chunk, 14);
  if (code == kFormatExtensible) {
    // cbSize, valid bits, channel mask, then the sub-format GUID.
    if (chunk.size() < 40 || le16(chunk, 16) < 22) return std::nullopt;
    if (std::memcmp(chunk.data() + 26, kSubFormatTail, sizeof kSubFormatTail) != 0) return std::nullopt;
    code = le16(chunk, 24);
  }
  const auto format = sampleFormat(code, bits);
  if (!format || channels == 0 || channels > kMaxChannels || rate < kMinSampleRate || rate > kMaxSampleRate) {
    return std::nullopt;
  }
  if (blockAlign != channels * (bits / 8)) return std::nullopt;
  return Format{static_cast<int>(rate), channels, *format};
}

}  // namespace

std::size_t WavAudio::bytesPerSample() const {
  switch (format) {
    case WavSampleFormat::unsigned8: return 1;
    case WavSampleFormat::signed16: return 2;
    case WavSampleFormat::signed24: return 3;
    case WavSampleFormat::signed32: return 4;
    case WavSampleFormat::float32: return 4;
    case WavSampleFormat::float64: return 8;
  }
  return 2;
}

double WavAudio::sample(std::size_t frame, int channel) const {
  const std::size_t at =
      (frame * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)) * bytesPerSample();
  switch (format) {
    case WavSampleFormat::unsigned8: return (static_cast<unsigned char>(samples[at]) - 128) / 128.0;
    case WavSampleFormat::signed16: return static_cast<std::int16_t>(le16(samples, at)) / 32768.0;
    case WavSampleFormat::signed24: {
      const std::uint32_t raw = static_cast<std::uint32_t>(static_cast<unsigned char>(samples[at])) |
                                static_cast<std::uint32_t>(static_cast<unsigned char>(samples[at + 1])) << 8 |
                                static_cast<std::uint32_t>(static_cast<unsigned char>(samples[at + 2])) << 16;
      // Sign-extend from bit 23.
      const auto value = static_cast<std::int32_t>(raw << 8) >> 8;
      return value / 8388608.0;
    }
    case WavSampleFormat::signed32: return static_cast<std::int32_t>(le32(samples, at)) / 2147483648.0;
    case WavSampleFormat::float32: {
      const std::uint32_t raw = le32(samples, at);
      float value = 0;
      std::memcpy(&value, &raw, sizeof value);
      return value;
    }
    case WavSampleFormat::float64: {
      const std::uint64_t raw = static_cast<std::uint64_t>(le32(samples, at)) |
                                static_cast<std::uint64_t>(le32(samples, at + 4)) << 32;
      double value = 0;
      std::memcpy(&value, &raw, sizeof value);
      return value;
    }
  }
  return 0;
}

std::optional<WavAudio> WavAudio::parse(std::string_view bytes) {
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") return std::nullopt;
  const std::uint64_t riffEnd = 8 + static_cast<std::uint64_t>(le32(bytes, 4));
  if (riffEnd < 12 || riffEnd > bytes.size()) return std::nullopt;

  std::optional<Format> format;
  std::optional<std::string_view> data;
  std::size_t at = 12;
  while (at < riffEnd) {
    if (riffEnd - at < 8) return std::nullopt;
    const std::string_view id = bytes.substr(at, 4);
    const std::uint32_t size = le32(bytes, at + 4);
    at += 8;
    if (size > riffEnd - at) return std::nullopt;
    const std::string_view body = bytes.substr(at, size);
    if (id == "fmt ") {
      if (format) return std::nullopt;
      format = parseFormat(body);
      if (!format) return std::nullopt;
    } else if (id == "data") {
      if (data) return std::nullopt;
      data = body;
    }
    // An odd-sized chunk is followed by a pad byte, which a file may leave off at its very end.
    at += size + (size % 2);
  }
  if (!format || !data) return std::nullopt;

  WavAudio audio;
  audio.sampleRate = format->sampleRate;
  audio.channels = format->channels;
  audio.format = format->format;
  audio.samples = *data;
  if (audio.samples.size() % (audio.bytesPerSample() * static_cast<std::size_t>(audio.channels)) != 0) {
    return std::nullopt;
  }
  return audio;
}

}  // namespace tzsdk::audio
