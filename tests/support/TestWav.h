#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tzsdk::test {

// WAV files made for tests.
class TestWav {
 public:
  TestWav() = delete;

  // A canonical PCM file: "fmt " (format 1) then "data", 16-bit unless told otherwise.
  // `samples` are interleaved and already in the file's sample width (8-bit ones as 0..255).
  static std::string pcm(int sampleRate, int channels, const std::vector<std::int32_t>& samples,
                         int bits = 16);
  // `duration` of a 440 Hz tone at half of full scale, 16-bit.
  static std::string tone(std::chrono::milliseconds duration, int sampleRate = 16000, int channels = 1);
  // Little-endian bytes of a 16-bit or 32-bit value.
  static std::string le16(std::uint32_t value);
  static std::string le32(std::uint32_t value);
  // A chunk: id, size, body, and a pad byte when the size is odd.
  static std::string chunk(const std::string& id, const std::string& body);
  // "RIFF", the size of what follows, "WAVE", then `chunks`.
  static std::string riff(const std::string& chunks);

  static void write(const std::filesystem::path& path, const std::string& bytes);
};

}  // namespace tzsdk::test
