#include "platform/audio/PulseAudioSource.h"

#include <pthread.h>
#include <pulse/error.h>
#include <pulse/simple.h>

namespace tzsdk::audio {
namespace {

struct SimpleDeleter {
  void operator()(pa_simple* simple) const { pa_simple_free(simple); }
};

}  // namespace

struct PulseAudioSource::Stream {
  std::unique_ptr<pa_simple, SimpleDeleter> simple;
};

PulseAudioSource::PulseAudioSource(std::string server) : server_(std::move(server)) {}

PulseAudioSource::~PulseAudioSource() { stop(); }

AudioSource::Started PulseAudioSource::start(Handlers handlers) {
  if (started_) return unexpected(AudioSourceError{"The microphone was started before."});
  started_ = true;
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_S16LE;
  spec.rate = kSampleRate;
  spec.channels = 1;
  // The server's default fragment for a record stream is about two seconds; ask for 20 ms.
  pa_buffer_attr attributes{};
  attributes.maxlength = static_cast<std::uint32_t>(-1);
  attributes.tlength = static_cast<std::uint32_t>(-1);
  attributes.prebuf = static_cast<std::uint32_t>(-1);
  attributes.minreq = static_cast<std::uint32_t>(-1);
  attributes.fragsize = kFragmentBytes;
  int error = 0;
  std::unique_ptr<pa_simple, SimpleDeleter> simple(
      pa_simple_new(server_.empty() ? nullptr : server_.c_str(), "TZSDK", PA_STREAM_RECORD, nullptr,
                    "speech recognition", &spec, nullptr, &attributes, &error));
  if (!simple) {
    return unexpected(
        AudioSourceError{std::string("The microphone cannot be opened: ") + pa_strerror(error) + "."});
  }
  stream_ = std::make_unique<Stream>(Stream{std::move(simple)});
  handlers_ = std::move(handlers);
  stopping_ = false;
  thread_ = std::thread([this] { read(); });
  pthread_setname_np(thread_.native_handle(), "tzsdk.mic");
  return std::monostate{};
}

void PulseAudioSource::stop() {
  stopping_ = true;
  // The thread sees the flag after the read under way, at most one fragment later.
  if (thread_.joinable()) thread_.join();
  handlers_ = {};
  stream_.reset();
}

void PulseAudioSource::read() {
  while (!stopping_) {
    Chunk chunk(kFragmentBytes);
    int error = 0;
    if (pa_simple_read(stream_->simple.get(), chunk.data(), chunk.size(), &error) < 0) {
      if (!stopping_ && handlers_.onFailure) {
        handlers_.onFailure(
            AudioSourceError{std::string("The microphone stopped: ") + pa_strerror(error) + "."});
      }
      return;
    }
    if (stopping_) return;
    if (handlers_.onChunk) handlers_.onChunk(std::move(chunk));
  }
}

}  // namespace tzsdk::audio
