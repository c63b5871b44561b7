#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "platform/audio/DefaultAudioSource.h"
#include "platform/audio/PulseAudioSource.h"
#include "platform/audio/SpeechPcm.h"
#include "platform/audio/WavAudio.h"
#include "platform/audio/WavFileSource.h"
#include "platform/dispatch/ManualClock.h"
#include "support/TempDir.h"
#include "support/TestWav.h"

namespace tzsdk::audio {
namespace {

using namespace std::chrono_literals;
using test::TestWav;

// What a source delivered, seen from the test thread.
class Collected {
 public:
  AudioSource::Handlers handlers() {
    return {[this](AudioSource::Chunk chunk) {
              std::lock_guard lock(mutex_);
              chunks_.push_back(std::move(chunk));
              offTestThread_ = offTestThread_ && std::this_thread::get_id() != testThread_;
              cv_.notify_all();
            },
            [this](AudioSourceError error) {
              std::lock_guard lock(mutex_);
              failures_.push_back(error.description);
              cv_.notify_all();
            }};
  }
  bool waitForChunks(std::size_t n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 30s, [&] { return chunks_.size() >= n; });
  }
  std::vector<AudioSource::Chunk> chunks() const {
    std::lock_guard lock(mutex_);
    return chunks_;
  }
  std::vector<std::string> failures() const {
    std::lock_guard lock(mutex_);
    return failures_;
  }
  bool offTestThread() const {
    std::lock_guard lock(mutex_);
    return offTestThread_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<AudioSource::Chunk> chunks_;
  std::vector<std::string> failures_;
  const std::thread::id testThread_ = std::this_thread::get_id();
  bool offTestThread_ = true;
};

class WavFileSourceTest : public ::testing::Test {
 protected:
  std::string writeWav(const std::string& bytes, const std::string& name = "sound.wav") {
    const auto path = dir.path() / name;
    TestWav::write(path, bytes);
    return path.string();
  }

  test::TempDir dir;
  std::shared_ptr<dispatch::ManualClock> clock = std::make_shared<dispatch::ManualClock>();
  Collected collected;
};

TEST_F(WavFileSourceTest, DeliversTheFileIn20MsChunksAtThePaceOfItsClockThenSilenceUntilStopped) {
  // 50 ms at 48 kHz stereo: 800 samples of speech PCM, 1600 bytes.
  const auto wav = TestWav::tone(50ms, 48000, 2);
  const auto expected = SpeechPcm::fromWav(*WavAudio::parse(wav));
  ASSERT_EQ(expected.size(), 1600u);
  WavFileSource source(writeWav(wav), clock);
  ASSERT_TRUE(source.start(collected.handlers()));
  EXPECT_TRUE(collected.chunks().empty()) << "a chunk comes once its 20 ms have passed";

  clock->advance(20ms);
  ASSERT_TRUE(collected.waitForChunks(1));
  clock->advance(40ms);
  ASSERT_TRUE(collected.waitForChunks(3));
  clock->advance(20ms);
  ASSERT_TRUE(collected.waitForChunks(4));
  source.stop();
  clock->advance(1s);

  const auto chunks = collected.chunks();
  ASSERT_EQ(chunks.size(), 4u) << "nothing after stop()";
  std::vector<std::uint8_t> all;
  for (const auto& chunk : chunks) {
    ASSERT_EQ(chunk.size(), WavFileSource::kChunkBytes);
    all.insert(all.end(), chunk.begin(), chunk.end());
  }
  std::vector<std::uint8_t> want = expected;
  want.resize(4 * WavFileSource::kChunkBytes, 0);  // the file, then silence
  EXPECT_EQ(all, want);
  EXPECT_TRUE(collected.offTestThread());
  EXPECT_TRUE(collected.failures().empty());
}

TEST_F(WavFileSourceTest, AFileThatCannotBeReadFailsToStart) {
  const struct {
    const char* name;
    std::string path;
    std::string error;
  } cases[] = {
      {"missing", (dir.path() / "missing.wav").string(), "cannot be read"},
      {"not a WAV file", writeWav("RIFF but not really", "bad.wav"), "is not a WAV file"},
      {"a directory", dir.path().string(), "cannot be read"},
      {"longer than an hour",
       writeWav(TestWav::pcm(1000, 1, std::vector<std::int32_t>(3600 * 1000, 128), 8), "long.wav"),
       "is longer than an hour (3600 s); shorter ones are read."},
      {"a WAV file of a kind not read",
       // A canonical file whose fmt chunk's channel count (bytes 22 and 23) says 0.
       writeWav(TestWav::pcm(16000, 1, {0, 0}).replace(22, 2, TestWav::le16(0)), "no-channels.wav"),
       "is not a WAV file this library reads: the fmt chunk's channel count is 0; 1 to 32 are read."},
      {"larger than 512 MiB",
       [this] {
         const auto path = writeWav("RIFF", "large.wav");
         std::filesystem::resize_file(path, WavFileSource::kMaxFileBytes + 1);  // sparse: nothing is written
         return path;
       }(),
       "is too large: 536870913 bytes, and files of up to 512 MiB are read."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WavFileSource source(c.path, clock);
    const auto started = source.start(collected.handlers());
    ASSERT_FALSE(started);
    EXPECT_NE(started.error().description.find(c.error), std::string::npos) << started.error().description;
    EXPECT_NE(started.error().description.find(c.path), std::string::npos);
  }
  clock->advance(1s);
  EXPECT_TRUE(collected.chunks().empty());
}

TEST(WavFileSourceLoad, ReadsWhatEspeakNgWritesToAPipe) {
#ifndef TZSDK_PIPED_WAV
  GTEST_SKIP() << "espeak-ng was not found when the tests were built";
#else
  std::ifstream in(TZSDK_PIPED_WAV, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_GT(bytes.size(), 44u) << TZSDK_PIPED_WAV;
  // Writing to a pipe, it could not go back to fill in the sizes: this is the case read here.
  const auto field = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
  };
  ASSERT_EQ(bytes.substr(36, 4), "data");
  EXPECT_GT(field(40), bytes.size()) << "the data size";
  EXPECT_GT(field(4), bytes.size()) << "the RIFF size";

  const auto audio = WavAudio::parse(bytes);
  ASSERT_TRUE(audio) << audio.error();
  EXPECT_EQ(audio->channels, 1);
  EXPECT_EQ(audio->frameCount(), (bytes.size() - 44) / 2) << "every sample after the header";
  const auto pcm = WavFileSource::load(TZSDK_PIPED_WAV);
  ASSERT_TRUE(pcm) << pcm.error().description;
  EXPECT_EQ(*pcm, SpeechPcm::fromWav(*audio));
  EXPECT_GT(pcm->size(), std::size_t{AudioSource::kBytesPerSecond} / 2) << "half a second of speech at least";
#endif
}

TEST(PulseAudioSource, WithoutASoundServerStartFailsAtOnce) {
  PulseAudioSource source("unix:/nonexistent/tzsdk-no-sound-server");
  Collected collected;
  const auto started = source.start(collected.handlers());
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().description.rfind("The microphone cannot be opened: ", 0), 0u)
      << started.error().description;
  source.stop();
  EXPECT_TRUE(collected.chunks().empty());
  EXPECT_TRUE(collected.failures().empty()) << "a failure to open is returned, not reported";
}

TEST(DefaultAudioSource, IsTheFileOfTheSettingOrElseTheMicrophone) {
  const char* previous = std::getenv(DefaultAudioSource::kFileSetting);
  const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
  ::setenv(DefaultAudioSource::kFileSetting, "/tmp/question.wav", 1);
  EXPECT_NE(dynamic_cast<WavFileSource*>(DefaultAudioSource::make().get()), nullptr);
  ::unsetenv(DefaultAudioSource::kFileSetting);
  EXPECT_NE(dynamic_cast<PulseAudioSource*>(DefaultAudioSource::make().get()), nullptr);
  if (saved) ::setenv(DefaultAudioSource::kFileSetting, saved->c_str(), 1);
}

}  // namespace
}  // namespace tzsdk::audio
