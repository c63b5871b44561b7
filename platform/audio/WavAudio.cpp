#include "platform/audio/WavAudio.h"

#include <cstring>
#include <optional>
#include <string>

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

std::string number(std::uint64_t value) { return std::to_string(value); }

// A chunk id as text: printable characters as they are, other bytes as \xNN.
std::string chunkName(std::string_view id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string name = "\"";
  for (const char c : id) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      name += c;
    } else {
      name += "\\x";
      name += kHex[byte >> 4];
      name += kHex[byte & 0x0F];
    }
  }
  return name + "\"";
}

// A size that a writer which could not go back left in place of the real one (a pipe, a
// recording cut off), or one that runs past the end of the file: the chunk runs to the end.
bool runsToTheEnd(std::uint32_t size, std::size_t available) {
  return size == 0 || size == 0xFFFFFFFF || size == 0x7FFFF000 || size > available;
}

Expected<Format> parseFormat(std::string_view chunk) {
  if (chunk.size() < 16) {
    return unexpected("the fmt chunk's size is " + number(chunk.size()) + "; it needs at least 16 bytes");
  }
  std::uint16_t code = le16(chunk, 0);
  const std::uint16_t channels = le16(chunk, 2);
  const std::uint32_t rate = le32(chunk, 4);
  const std::uint16_t blockAlign = le16(chunk, 12);
  const std::uint16_t bits = le16(chunk, 14);
  if (code == kFormatExtensible) {
    // cbSize, valid bits, channel mask, then the sub-format GUID.
    if (chunk.size() < 40) {
      return unexpected("the extensible fmt chunk's size is " + number(chunk.size()) + "; it needs 40 bytes");
    }
    if (le16(chunk, 16) < 22) {
      return unexpected("the extensible fmt chunk's extension size is " + number(le16(chunk, 16)) +
                        "; it needs 22 bytes");
    }
    if (std::memcmp(chunk.data() + 26, kSubFormatTail, sizeof kSubFormatTail) != 0) {
      return unexpected(std::string("the extensible fmt chunk's sub-format is not a standard one"));
    }
    code = le16(chunk, 24);
  }
  if (code != kFormatPcm && code != kFormatFloat) {
    return unexpected("the fmt chunk's format code is " + number(code) +
                      "; 1 (PCM) and 3 (floating point) are read");
  }
  const auto format = sampleFormat(code, bits);
  if (!format) {
    return unexpected("the fmt chunk's bits per sample are " + number(bits) +
                      (code == kFormatPcm ? "; PCM of 8, 16, 24 or 32 bits is read"
                                          : "; floating point of 32 or 64 bits is read"));
  }
  if (channels == 0 || channels > kMaxChannels) {
    return unexpected("the fmt chunk's channel count is " + number(channels) + "; 1 to " +
                      number(kMaxChannels) + " are read");
  }
  if (rate < kMinSampleRate || rate > kMaxSampleRate) {
    return unexpected("the fmt chunk's sample rate is " + number(rate) + "; " + number(kMinSampleRate) +
                      " to " + number(kMaxSampleRate) + " are read");
  }
  if (blockAlign != channels * (bits / 8)) {
    return unexpected("the fmt chunk's block align is " + number(blockAlign) + "; " +
                      number(channels * (bits / 8)) + " for " + number(channels) + " channel(s) of " +
                      number(bits) + " bits");
  }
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

Expected<WavAudio> WavAudio::parse(std::string_view bytes) {
  if (bytes.size() < 12) {
    return unexpected("it is " + number(bytes.size()) + " bytes long, shorter than a WAV header");
  }
  if (bytes.substr(0, 4) != "RIFF") {
    return unexpected("it begins with " + chunkName(bytes.substr(0, 4)) + ", not \"RIFF\"");
  }
  if (bytes.substr(8, 4) != "WAVE") {
    return unexpected("its RIFF form type is " + chunkName(bytes.substr(8, 4)) + ", not \"WAVE\"");
  }
  const std::uint32_t riffSize = le32(bytes, 4);
  if (riffSize < 4 && riffSize != 0) {
    return unexpected("the RIFF size is " + number(riffSize) + "; it needs at least 4 bytes");
  }
  const std::size_t riffEnd = runsToTheEnd(riffSize, bytes.size() - 8) ? bytes.size() : 8 + std::size_t{riffSize};

  std::optional<Format> format;
  std::optional<std::string_view> data;
  bool dataToTheEnd = false;
  std::size_t at = 12;
  while (at < riffEnd) {
    if (riffEnd - at < 8) {
      if (format && data) break;  // cut short after the sound: what is there is read
      return unexpected("the file ends inside a chunk header, at byte " + number(at));
    }
    const std::string_view id = bytes.substr(at, 4);
    const std::uint32_t size = le32(bytes, at + 4);
    at += 8;
    if (id == "data") {
      if (data) return unexpected(std::string("it has a second \"data\" chunk"));
      // The sound is the rest of the file when its size was never filled in or the file was
      // cut short; past the RIFF chunk too, whose size a streaming writer leaves as well.
      if (runsToTheEnd(size, bytes.size() - at)) {
        data = bytes.substr(at);
        dataToTheEnd = true;
        break;
      }
      data = bytes.substr(at, size);
    } else {
      if (size > riffEnd - at) {
        if (format && data) break;
        return unexpected("the " + chunkName(id) + " chunk's size is " + number(size) + ", past the end of the " +
                          (riffEnd == bytes.size() ? "file" : "RIFF chunk"));
      }
      if (id == "fmt ") {
        if (format) return unexpected(std::string("it has a second \"fmt \" chunk"));
        auto parsed = parseFormat(bytes.substr(at, size));
        if (!parsed) return unexpected(parsed.error());
        format = *parsed;
      }
    }
    // An odd-sized chunk is followed by a pad byte, which a file may leave off at its very end.
    at += std::size_t{size} + (size % 2);
  }
  if (!data) return unexpected(std::string("it has no \"data\" chunk"));
  if (!format) {
    return unexpected(std::string("it has no \"fmt \" chunk") +
                      (dataToTheEnd ? " before its data, which runs to the end of the file" : ""));
  }

  WavAudio audio;
  audio.sampleRate = format->sampleRate;
  audio.channels = format->channels;
  audio.format = format->format;
  // Whole frames only: a file cut short in its last frame loses that frame.
  const std::size_t frameBytes = audio.bytesPerSample() * static_cast<std::size_t>(audio.channels);
  audio.samples = data->substr(0, data->size() - data->size() % frameBytes);
  return audio;
}

}  // namespace tzsdk::audio
