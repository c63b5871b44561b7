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

// A file as a writer that cannot go back leaves it: the sizes it wrote before the sound.
std::string withSizes(std::uint32_t riffSize, const std::string& fmt, std::uint32_t dataSize,
                      const std::string& samples) {
  return "RIFF" + TestWav::le32(riffSize) + "WAVE" + fmt + "data" + TestWav::le32(dataSize) + samples;
}

TEST(WavAudio, ReadsWholeFilesStreamedFilesAndFilesCutShort) {
  const std::string fmt16 = TestWav::chunk("fmt ", format(1, 1, 16000, 16));
  const std::string data4 = TestWav::chunk("data", std::string("\x01\x00\xff\x7f", 4));
  const std::string sixBytes("\x01\x00\x02\x00\x03\x00", 6);
  const struct {
    const char* name;
    std::string bytes;
    int rate;
    int channels;
    WavSampleFormat sampleFormat;
    std::size_t frames;
  } cases[] = {
      {"16-bit mono", TestWav::riff(fmt16 + data4), 16000, 1, WavSampleFormat::signed16, 2},
      {"8-bit stereo", TestWav::riff(TestWav::chunk("fmt ", format(1, 2, 8000, 8)) + TestWav::chunk("data", "abcd")),
       8000, 2, WavSampleFormat::unsigned8, 2},
      {"24-bit", TestWav::riff(TestWav::chunk("fmt ", format(1, 1, 48000, 24)) + TestWav::chunk("data", "abcdef")),
       48000, 1, WavSampleFormat::signed24, 2},
      {"32-bit float",
       TestWav::riff(TestWav::chunk("fmt ", format(3, 1, 44100, 32)) + TestWav::chunk("data", std::string(8, '\0'))),
       44100, 1, WavSampleFormat::float32, 2},
      {"extensible 64-bit float",
       TestWav::riff(TestWav::chunk("fmt ", extensible(3, 2, 22050, 64)) + TestWav::chunk("data", std::string(16, '\0'))),
       22050, 2, WavSampleFormat::float64, 1},
      {"extensible PCM", TestWav::riff(TestWav::chunk("fmt ", extensible(1, 1, 16000, 16)) + data4), 16000, 1,
       WavSampleFormat::signed16, 2},
      {"unknown chunks skipped, odd one padded",
       TestWav::riff(TestWav::chunk("LIST", "odd") + fmt16 + TestWav::chunk("fact", "1234") + data4), 16000, 1,
       WavSampleFormat::signed16, 2},
      {"data before fmt", TestWav::riff(data4 + fmt16), 16000, 1, WavSampleFormat::signed16, 2},
      {"empty data", TestWav::riff(fmt16 + TestWav::chunk("data", "")), 16000, 1, WavSampleFormat::signed16, 0},
      {"a pad byte left off at the very end",
       [] {
         auto bytes = TestWav::riff(TestWav::chunk("fmt ", format(1, 1, 8000, 8)) + TestWav::chunk("data", "abc"));
         bytes.pop_back();
         bytes.replace(4, 4, TestWav::le32(static_cast<std::uint32_t>(bytes.size() - 8)));
         return bytes;
       }(),
       8000, 1, WavSampleFormat::unsigned8, 3},
      {"trailing bytes after the RIFF chunk", TestWav::riff(fmt16 + data4) + "junk", 16000, 1,
       WavSampleFormat::signed16, 2},
      // Streamed: the sizes were never filled in, the sound runs to the end of the file.
      {"streamed, data size 0", withSizes(0, fmt16, 0, sixBytes), 16000, 1, WavSampleFormat::signed16, 3},
      {"streamed, sizes 0xFFFFFFFF", withSizes(0xFFFFFFFF, fmt16, 0xFFFFFFFF, sixBytes), 16000, 1,
       WavSampleFormat::signed16, 3},
      {"streamed, sizes 0x7FFFF000 (data) and 0x7FFFF024 (RIFF)",
       withSizes(0x7FFFF024, fmt16, 0x7FFFF000, sixBytes), 16000, 1, WavSampleFormat::signed16, 3},
      {"streamed, RIFF size of the header alone", withSizes(36, fmt16, 0, sixBytes), 16000, 1,
       WavSampleFormat::signed16, 3},
      {"streamed, a real RIFF size and data size 0x7FFFF000",
       withSizes(static_cast<std::uint32_t>(4 + fmt16.size() + 8 + sixBytes.size()), fmt16, 0x7FFFF000, sixBytes),
       16000, 1, WavSampleFormat::signed16, 3},
      // Cut short: the whole frames there are.
      {"cut short inside the data", withSizes(1000, fmt16, 100, sixBytes), 16000, 1, WavSampleFormat::signed16, 3},
      {"cut short inside a frame", withSizes(1000, fmt16, 100, sixBytes + "\x04"), 16000, 1,
       WavSampleFormat::signed16, 3},
      {"cut short inside the frames of a stereo file",
       withSizes(0xFFFFFFFF, TestWav::chunk("fmt ", format(1, 2, 16000, 16)), 0xFFFFFFFF, sixBytes), 16000, 2,
       WavSampleFormat::signed16, 1},
      {"a data size that is not whole frames", TestWav::riff(fmt16 + TestWav::chunk("data", "abc")), 16000, 1,
       WavSampleFormat::signed16, 1},
      {"RIFF size past the end", TestWav::riff(fmt16 + data4).replace(4, 4, TestWav::le32(1000)), 16000, 1,
       WavSampleFormat::signed16, 2},
      {"cut short inside a chunk header after the sound", TestWav::riff(fmt16 + data4 + "LI"), 16000, 1,
       WavSampleFormat::signed16, 2},
      {"cut short inside a chunk after the sound",
       TestWav::riff(fmt16 + data4 + "LIST" + TestWav::le32(100) + "ab"), 16000, 1, WavSampleFormat::signed16, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto audio = WavAudio::parse(c.bytes);
    ASSERT_TRUE(audio) << audio.error();
    EXPECT_EQ(audio->sampleRate, c.rate);
    EXPECT_EQ(audio->channels, c.channels);
    EXPECT_EQ(audio->format, c.sampleFormat);
    EXPECT_EQ(audio->frameCount(), c.frames);
    EXPECT_EQ(audio->samples.size(), c.frames * audio->bytesPerSample() * static_cast<std::size_t>(c.channels));
  }
}

TEST(WavAudio, ARefusalNamesTheFieldAndTheValueAtFault) {
  const std::string fmt16 = TestWav::chunk("fmt ", format(1, 1, 16000, 16));
  const std::string data4 = TestWav::chunk("data", std::string("\x01\x00\xff\x7f", 4));
  const struct {
    const char* name;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"no fmt", TestWav::riff(data4), "it has no \"fmt \" chunk"},
      {"no fmt before streamed data", withSizes(0, "", 0xFFFFFFFF, "abcd") + fmt16,
       "it has no \"fmt \" chunk before its data, which runs to the end of the file"},
      {"no data", TestWav::riff(fmt16), "it has no \"data\" chunk"},
      {"two fmt chunks", TestWav::riff(fmt16 + fmt16 + data4), "it has a second \"fmt \" chunk"},
      {"two data chunks", TestWav::riff(fmt16 + data4 + data4), "it has a second \"data\" chunk"},
      {"not RIFF", "RIFX" + TestWav::riff(fmt16 + data4).substr(4), "it begins with \"RIFX\", not \"RIFF\""},
      {"not RIFF, in binary", std::string("\x00\x01\x02\x7f", 4) + TestWav::riff(fmt16 + data4).substr(4),
       "it begins with \"\\x00\\x01\\x02\\x7F\", not \"RIFF\""},
      {"not WAVE", TestWav::riff(fmt16 + data4).replace(8, 4, "AVI "), "its RIFF form type is \"AVI \", not \"WAVE\""},
      {"RIFF size too small", TestWav::riff(fmt16 + data4).replace(4, 4, TestWav::le32(2)),
       "the RIFF size is 2; it needs at least 4 bytes"},
      {"a chunk before the sound past the end",
       TestWav::riff("LIST" + TestWav::le32(100) + "ab"), "the \"LIST\" chunk's size is 100, past the end of the file"},
      {"a chunk before the sound past the RIFF chunk",
       TestWav::riff(TestWav::chunk("LIST", "abcd")).replace(4, 4, TestWav::le32(14)) + fmt16 + data4,
       "the \"LIST\" chunk's size is 4, past the end of the RIFF chunk"},
      {"fmt cut short", "RIFF" + TestWav::le32(0) + "WAVE" + fmt16.substr(0, 20),
       "the \"fmt \" chunk's size is 16, past the end of the file"},
      {"cut short inside a chunk header before the sound", TestWav::riff(fmt16 + "da"),
       "the file ends inside a chunk header, at byte 36"},
      {"12-bit", TestWav::riff(TestWav::chunk("fmt ", format(1, 1, 16000, 12, 2)) + data4),
       "the fmt chunk's bits per sample are 12; PCM of 8, 16, 24 or 32 bits is read"},
      {"64-bit integers", TestWav::riff(TestWav::chunk("fmt ", format(1, 1, 16000, 64)) + data4),
       "the fmt chunk's bits per sample are 64; PCM of 8, 16, 24 or 32 bits is read"},
      {"16-bit float", TestWav::riff(TestWav::chunk("fmt ", format(3, 1, 16000, 16)) + data4),
       "the fmt chunk's bits per sample are 16; floating point of 32 or 64 bits is read"},
      {"compressed", TestWav::riff(TestWav::chunk("fmt ", format(2, 1, 16000, 4, 1)) + data4),
       "the fmt chunk's format code is 2; 1 (PCM) and 3 (floating point) are read"},
      {"no channels", TestWav::riff(TestWav::chunk("fmt ", format(1, 0, 16000, 16, 2)) + data4),
       "the fmt chunk's channel count is 0; 1 to 32 are read"},
      {"33 channels", TestWav::riff(TestWav::chunk("fmt ", format(1, 33, 16000, 16)) + data4),
       "the fmt chunk's channel count is 33; 1 to 32 are read"},
      {"rate zero", TestWav::riff(TestWav::chunk("fmt ", format(1, 1, 0, 16)) + data4),
       "the fmt chunk's sample rate is 0; 1000 to 1000000 are read"},
      {"rate below 1 kHz", TestWav::riff(TestWav::chunk("fmt ", format(1, 1, 999, 16)) + data4),
       "the fmt chunk's sample rate is 999; 1000 to 1000000 are read"},
      {"wrong block align", TestWav::riff(TestWav::chunk("fmt ", format(1, 1, 16000, 16, 4)) + data4),
       "the fmt chunk's block align is 4; 2 for 1 channel(s) of 16 bits"},
      {"short fmt", TestWav::riff(TestWav::chunk("fmt ", format(1, 1, 16000, 16).substr(0, 14)) + data4),
       "the fmt chunk's size is 14; it needs at least 16 bytes"},
      {"extensible without its extension", TestWav::riff(TestWav::chunk("fmt ", format(0xFFFE, 1, 16000, 16)) + data4),
       "the extensible fmt chunk's size is 16; it needs 40 bytes"},
      {"extensible with a short extension",
       TestWav::riff(TestWav::chunk("fmt ", extensible(1, 1, 16000, 16).replace(16, 2, TestWav::le16(10))) + data4),
       "the extensible fmt chunk's extension size is 10; it needs 22 bytes"},
      {"extensible of an unknown sub-format",
       TestWav::riff(TestWav::chunk("fmt ", extensible(1, 1, 16000, 16).replace(26, 1, "\x01")) + data4),
       "the extensible fmt chunk's sub-format is not a standard one"},
      {"too short", "RIFF", "it is 4 bytes long, shorter than a WAV header"},
      {"empty", "", "it is 0 bytes long, shorter than a WAV header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto audio = WavAudio::parse(c.bytes);
    ASSERT_FALSE(audio);
    EXPECT_EQ(audio.error(), c.reason);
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
