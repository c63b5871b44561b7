#include <gtest/gtest.h>

#include <cmath>

#include "platform/audio/SpeechPcm.h"
#include "support/TestWav.h"

namespace tzsdk::audio {
namespace {

using test::TestWav;

std::vector<std::int16_t> samplesOf(const std::vector<std::uint8_t>& pcm) {
  std::vector<std::int16_t> out;
  for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
    out.push_back(static_cast<std::int16_t>(pcm[i] | pcm[i + 1] << 8));
  }
  return out;
}

std::vector<std::int16_t> convert(const std::string& wav) {
  const auto audio = WavAudio::parse(wav);
  EXPECT_TRUE(audio);
  return audio ? samplesOf(SpeechPcm::fromWav(*audio)) : std::vector<std::int16_t>{};
}

TEST(SpeechPcm, SixteenKilohertzMonoPassesThroughUnchanged) {
  const std::vector<std::int32_t> samples = {0, 1, -1, 32767, -32768, 1234};
  const auto out = convert(TestWav::pcm(16000, 1, samples));
  EXPECT_EQ(out, (std::vector<std::int16_t>{0, 1, -1, 32767, -32768, 1234}));
}

TEST(SpeechPcm, ChannelsAreMixedToTheirMean) {
  const auto out = convert(TestWav::pcm(16000, 2, {1000, 3000, -200, 200, 32767, 32767}));
  EXPECT_EQ(out, (std::vector<std::int16_t>{2000, 0, 32767}));
}

TEST(SpeechPcm, OtherRatesBecomeSixteenKilohertzOfTheSameSound) {
  const struct {
    int rate;
    std::size_t expectedSamples;
  } cases[] = {{8000, 16000}, {11025, 16000}, {22050, 16000}, {44100, 16000}, {48000, 16000}, {96000, 16000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    // One second of a 440 Hz tone at half scale: still one second of it at half scale.
    const auto out = convert(TestWav::tone(std::chrono::seconds(1), c.rate));
    ASSERT_EQ(out.size(), c.expectedSamples);
    double energy = 0;
    int crossings = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      energy += static_cast<double>(out[i]) * out[i];
      if (i > 0 && (out[i - 1] < 0) != (out[i] < 0)) ++crossings;
    }
    const double rms = std::sqrt(energy / static_cast<double>(out.size())) / 32768.0;
    EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0), 0.02);
    EXPECT_NEAR(crossings, 880, 4) << "the pitch is kept";
  }
}

TEST(SpeechPcm, SoundBeyondFullScaleIsClippedAndWhatIsNotANumberIsSilence) {
  // 32-bit floats: 1.5, -2, +infinity, -infinity, NaN.
  std::string data("\x00\x00\xc0\x3f\x00\x00\x00\xc0\x00\x00\x80\x7f\x00\x00\x80\xff\x00\x00\xc0\x7f", 20);
  std::string format = TestWav::le16(3) + TestWav::le16(1) + TestWav::le32(16000) + TestWav::le32(64000) +
                       TestWav::le16(4) + TestWav::le16(32);
  const auto out = convert(TestWav::riff(TestWav::chunk("fmt ", format) + TestWav::chunk("data", data)));
  EXPECT_EQ(out, (std::vector<std::int16_t>{32767, -32768, 32767, -32768, 0}));

  // Resampled, a NaN silences the output samples it falls in and nothing else breaks.
  std::string resampled;
  for (int i = 0; i < 6; ++i) resampled += i == 2 ? std::string("\x00\x00\xc0\x7f", 4) : std::string(4, '\0');
  format = TestWav::le16(3) + TestWav::le16(1) + TestWav::le32(48000) + TestWav::le32(192000) + TestWav::le16(4) +
           TestWav::le16(32);
  EXPECT_EQ(convert(TestWav::riff(TestWav::chunk("fmt ", format) + TestWav::chunk("data", resampled))),
            (std::vector<std::int16_t>{0, 0}));
}

}  // namespace
}  // namespace tzsdk::audio
