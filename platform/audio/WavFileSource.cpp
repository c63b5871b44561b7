#include "platform/audio/WavFileSource.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "platform/audio/SpeechPcm.h"
#include "platform/audio/WavAudio.h"
#include "platform/dispatch/SystemClock.h"

namespace tzsdk::audio {
namespace {

constexpr dispatch::Duration kChunkDuration = std::chrono::milliseconds(20);

}  // namespace

WavFileSource::WavFileSource(std::string path, std::shared_ptr<dispatch::Clock> clock)
    : path_(std::move(path)), clock_(clock ? std::move(clock) : dispatch::SystemClock::shared()) {}

WavFileSource::~WavFileSource() { stop(); }

Expected<std::vector<std::uint8_t>, AudioSourceError> WavFileSource::load(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error)
    return unexpected(
        AudioSourceError{"The sound file \"" + path + "\" cannot be read: " + error.message() + "."});
  if (size > kMaxFileBytes) {
    return unexpected(AudioSourceError{"The sound file \"" + path + "\" is too large: " + std::to_string(size) +
                                       " bytes, and files of up to 512 MiB are read."});
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    return unexpected(AudioSourceError{"The sound file \"" + path + "\" cannot be read."});
  }
  const auto audio = WavAudio::parse(bytes);
  if (!audio) {
    return unexpected(AudioSourceError{"The sound file \"" + path + "\" is not a WAV file this library reads: " +
                                       audio.error() + "."});
  }
  const std::size_t seconds = audio->frameCount() / static_cast<std::size_t>(audio->sampleRate);
  if (seconds >= kMaxSeconds) {
    return unexpected(AudioSourceError{"The sound file \"" + path + "\" is longer than an hour (" +
                                       std::to_string(seconds) + " s); shorter ones are read."});
  }
  return SpeechPcm::fromWav(*audio);
}

AudioSource::Started WavFileSource::start(Handlers handlers) {
  std::lock_guard lock(mutex_);
  if (running_ || queue_) return unexpected(AudioSourceError{"The sound file source was started before."});
  auto pcm = load(path_);
  if (!pcm) return unexpected(pcm.error());
  pcm_ = std::move(*pcm);
  handlers_ = std::move(handlers);
  running_ = true;
  queue_ = std::make_unique<dispatch::SerialQueue>("tzsdk.wavfile", clock_);
  startedAt_ = clock_->now();
  queue_->postAt(startedAt_ + kChunkDuration, [this] { deliver(0); });
  return std::monostate{};
}

void WavFileSource::stop() {
  std::unique_ptr<dispatch::SerialQueue> queue;
  {
    std::lock_guard lock(mutex_);
    running_ = false;
    handlers_ = {};
    queue = std::move(queue_);
  }
  // Joins the thread; a chunk still scheduled is dropped. Outside the lock, which a chunk
  // being delivered holds.
  queue.reset();
}

void WavFileSource::deliver(std::size_t index) {
  std::lock_guard lock(mutex_);
  if (!running_) return;
  Chunk chunk(kChunkBytes, 0);  // silence past the end of the file
  const std::size_t begin = index * kChunkBytes;
  if (begin < pcm_.size()) {
    const std::size_t end = std::min(pcm_.size(), begin + kChunkBytes);
    std::copy(pcm_.begin() + static_cast<std::ptrdiff_t>(begin),
              pcm_.begin() + static_cast<std::ptrdiff_t>(end), chunk.begin());
  }
  if (handlers_.onChunk) handlers_.onChunk(std::move(chunk));
  // On the grid from the start, so that the pace does not drift with the time each chunk takes.
  const auto due = startedAt_ + kChunkDuration * static_cast<dispatch::Duration::rep>(index + 2);
  queue_->postAt(due, [this, next = index + 1] { deliver(next); });
}

}  // namespace tzsdk::audio
