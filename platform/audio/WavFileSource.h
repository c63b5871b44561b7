#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/AudioSource.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/SerialQueue.h"

namespace tzsdk::audio {

// A WAV file played as if it were spoken into the microphone: at `start` the whole file (at
// most 512 MiB, less than an hour of sound; streamed and cut-short files as `WavAudio::parse`
// reads them) is read and converted to 16 kHz mono (any rate, channel count and sample format
// the parser knows), then delivered in 20 ms chunks at real-time pace on the source's own thread, each
// chunk once its 20 ms have passed on `clock`; after the file, silence until `stop()`.
// Stands for a user at the microphone in tests, the demo and on machines without one.
class WavFileSource final : public AudioSource {
 public:
  static constexpr std::size_t kChunkBytes = kBytesPerSecond / 50;  // 20 ms
  static constexpr std::uintmax_t kMaxFileBytes = 512ull * 1024 * 1024;
  static constexpr std::size_t kMaxSeconds = 3600;

  // `clock` paces the chunks (null: the system clock).
  explicit WavFileSource(std::string path, std::shared_ptr<dispatch::Clock> clock = nullptr);
  ~WavFileSource() override;

  Started start(Handlers handlers) override;
  void stop() override;

  // The file's sound as this source delivers it, or why it cannot be read.
  static Expected<std::vector<std::uint8_t>, AudioSourceError> load(const std::string& path);

 private:
  void deliver(std::size_t index);

  const std::string path_;
  const std::shared_ptr<dispatch::Clock> clock_;
  std::vector<std::uint8_t> pcm_;
  dispatch::TimePoint startedAt_{};

  std::mutex mutex_;  // held while a chunk is delivered, so that none follows `stop()`
  Handlers handlers_;
  bool running_ = false;
  std::unique_ptr<dispatch::SerialQueue> queue_;  // the source's own thread
};

}  // namespace tzsdk::audio
