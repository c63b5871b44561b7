#include <gtest/gtest.h>

#include "platform/audio/WavAudio.h"
#include "support/TestWav.h"

namespace tzsdk::audio {
namespace {

using test::TestWav;

std::string format(std::uint16_t code, int channels, int rate, int bits, int blockAlign = -1) {
  if (blockAlign < 0) blockAlign = channels * bits / 8;
  return TestWav::le16(code) + TestWav::le16(static_cast<std::uint32_t>(channels)) +
         TestWav::le32(static_cast<std::uint32_t>(rate)) +
         TestWav::le32(static_cast<std::uint32_t>(rate * blockAlign)) +
         TestWav::le16(static_cast<std::uint32_t>(blockAlign)) +
         TestWav::le16(static_cast<std::uint32_t>(bits));
}

std::string extensible(std::uint16_t subFormat, int channels, int rate, int bits) {
  const std::string guidTail("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  return format(0xFFFE, channels, rate, bits) + TestWav::le16(22) +
         TestWav::le16(static_cast<std::uint32_t>(bits)) + TestWav::le32(0) + TestWav::le16(subFormat) +
         guidTail;
}

TEST(WavAudio, ParsesValidFilesAndNothingElse) {
  const std::string fmt16 = TestWav::chunk("fmt ", format(1, 1, 16000, 16));
  const std::string data4 = TestWav::chunk("data", std::string("\x01\x00\xff\x7f", 4));
  const struct {
    const char* name;
    std::string bytes;
    bool valid;
    int rate = 0;
    int channels = 0;
    WavSampleFormat sampleFormat = WavSampleFormat::signed16;
    std::size_t frames = 0;
  } cases[] = {
      {"16-bit mono", TestWav::riff(fmt16 + data4), true, 16000, 1, WavSampleFormat::signed16, 2},
      {"8-bit stereo", TestWav::riff(TestWav::chunk("fmt ", format(1, 2, 8000, 8)) + TestWav::chunk("data", "abcd")),
       true, 8000, 2, WavSampleFormat::unsigned8, 2},
      {"24-bit", TestWav::riff(TestWav::chunk("fmt ", format(1, 1, 48000, 24)) + TestWav::chunk("data", "abcdef")),
       true, 48000, 1, WavSampleFormat::signed24, 2},
      {"32-bit float",
       TestWav::riff(TestWav::chunk("fmt ", format(3, 1, 44100, 32)) + TestWav::chunk("data", std::string(8, '\0'))),
       true, 44100, 1, WavSampleFormat::float32, 2},
      {"extensible 64-bit float",
       TestWav::riff(TestWav::chunk("fmt ", extensible(3, 2, 22050, 64)) + TestWav::chunk("data", std::string(16, '\0'))),
       true, 22050, 2, WavSampleFormat::float64, 1},
      {"extensible PCM",
       TestWav::riff(TestWav::chunk("fmt ", extensible(1, 1, 16000, 16)) + data4), true, 16000, 1,
       WavSampleFormat::signed16, 2},
      {"unknown chunks skipped, odd one padded",
       TestWav::riff(TestWav::chunk("LIST", "odd") + fmt16 + TestWav::chunk("fact", "1234") + data4), true, 16000,
       1, WavSampleFormat::signed16, 2},
      {"data before fmt", TestWav::riff(data4 + fmt16), true, 16000, 1, WavSampleFormat::signed16, 2},
      {"empty data", TestWav::riff(fmt16 + TestWav::chunk("data", "")), true, 16000, 1, WavSampleFormat::signed16, 0},
      {"a pad byte left off at the very end",
       [] {
         auto bytes = TestWav::riff(TestWav::chunk("fmt ", format(1, 1, 8000, 8)) + TestWav::chunk("data", "abc"));
         bytes.pop_back();
         bytes.replace(4, 4, TestWav::le32(static_cast<std::uint32_t>(bytes.size() - 8)));
         return bytes;
       }(),
       true, 8000, 1, WavSampleFormat::unsigned8, 3},
      {"trailing bytes after the RIFF chunk", TestWav::riff(fmt16 + data4) + "junk", true, 16000, 1,
       WavSampleFormat::signed16, 2},
      {"no fmt", TestWav::riff(data4), false},
      {"no data", TestWav::riff(fmt16), false},
      {"two fmt chunks", TestWav::riff(fmt16 + fmt16 + data4), false},
      {"two data chunks", TestWav::riff(fmt16 + data4 + data4), false},
      {"not RIFF", "RIFX" + TestWav::riff(fmt16 + data4).substr(4), false},
      {"not WAVE", TestWav::riff(fmt16 + data4).replace(8, 4, "AVI "), false},
      {"RIFF size past the end", TestWav::riff(fmt16 + data4).replace(4, 4, TestWav::le32(1000)), false},
      {"chunk size past the end", TestWav::riff(fmt16 + "data" + TestWav::le32(100) + "ab"), false},
      {"half a chunk header", TestWav::riff(fmt16 + data4 + "LI"), false},
      {"partial frame", TestWav::riff(fmt16 + TestWav::chunk("data", "abc")), false},
      {"12-bit", TestWav::riff(TestWav::chunk("fmt ", format(1, 1, 16000, 12, 2)) + data4), false},
      {"64-bit integers", TestWav::riff(TestWav::chunk("fmt ", format(1, 1, 16000, 64)) + data4), false},
      {"16-bit float", TestWav::riff(TestWav::chunk("fmt ", format(3, 1, 16000, 16)) + data4), false},
      {"compressed", TestWav::riff(TestWav::chunk("fmt ", format(2, 1, 16000, 4, 1)) + data4), false},
      {"no channels", TestWav::riff(TestWav::chunk("fmt ", format(1, 0, 16000, 16, 2)) + data4), false},
      {"rate zero", TestWav::riff(TestWav::chunk("fmt ", format(1, 1, 0, 16)) + data4), false},
      {"rate below 1 kHz", TestWav::riff(TestWav::chunk("fmt ", format(1, 1, 999, 16)) + data4), false},
      {"wrong block align", TestWav::riff(TestWav::chunk("fmt ", format(1, 1, 16000, 16, 4)) + data4), false},
      {"short fmt", TestWav::riff(TestWav::chunk("fmt ", format(1, 1, 16000, 16).substr(0, 14)) + data4), false},
      {"extensible without its extension", TestWav::riff(TestWav::chunk("fmt ", format(0xFFFE, 1, 16000, 16)) + data4),
       false},
      {"extensible of an unknown sub-format",
       TestWav::riff(TestWav::chunk("fmt ", extensible(1, 1, 16000, 16).replace(26, 1, "\x01")) + data4), false},
      {"too short", "RIFF", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto audio = WavAudio::parse(c.bytes);
    ASSERT_EQ(audio.has_value(), c.valid);
    if (!audio) continue;
    EXPECT_EQ(audio->sampleRate, c.rate);
    EXPECT_EQ(audio->channels, c.channels);
    EXPECT_EQ(audio->format, c.sampleFormat);
    EXPECT_EQ(audio->frameCount(), c.frames);
  }
}

TEST(WavAudio, ReadsEverySampleFormatToTheSameScale) {
  const struct {
    const char* name;
    std::string format;
    std::string data;  // one sample: full scale negative, then zero... as each format writes them
    std::vector<double> expected;
  } cases[] = {
      {"unsigned 8", format(1, 1, 8000, 8), std::string("\x00\x80\xc0", 3), {-1.0, 0.0, 0.5}},
      {"signed 16", format(1, 1, 8000, 16), std::string("\x00\x80\x00\x00\x00\x40", 6), {-1.0, 0.0, 0.5}},
      {"signed 24",
       format(1, 1, 8000, 24),
       std::string("\x00\x00\x80\x00\x00\x00\x00\x00\x40", 9),
       {-1.0, 0.0, 0.5}},
      {"signed 32",
       format(1, 1, 8000, 32),
       std::string("\x00\x00\x00\x80\x00\x00\x00\x00\x00\x00\x00\x40", 12),
       {-1.0, 0.0, 0.5}},
      {"float 32",
       format(3, 1, 8000, 32),
       std::string("\x00\x00\x80\xbf\x00\x00\x00\x00\x00\x00\x00\x3f", 12),
       {-1.0, 0.0, 0.5}},
      {"float 64",
       format(3, 1, 8000, 64),
       std::string("\x00\x00\x00\x00\x00\x00\xf0\xbf", 8) + std::string(8, '\0') +
           std::string("\x00\x00\x00\x00\x00\x00\xe0\x3f", 8),
       {-1.0, 0.0, 0.5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = TestWav::riff(TestWav::chunk("fmt ", c.format) + TestWav::chunk("data", c.data));
    const auto audio = WavAudio::parse(bytes);
    ASSERT_TRUE(audio);
    ASSERT_EQ(audio->frameCount(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i)
      EXPECT_DOUBLE_EQ(audio->sample(i, 0), c.expected[i]) << i;
  }
}

}  // namespace
}  // namespace tzsdk::audio
