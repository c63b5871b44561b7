#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/Expected.h"

namespace tzsdk::audio {

struct AudioSourceError {
  std::string description;  // a plain sentence
};

// Where recorded sound comes from: the microphone (`PulseAudioSource`) or a WAV file read at
// real-time pace (`WavFileSource`). Sound is delivered as it is recorded, in chunks of 16 kHz,
// 16-bit little-endian, mono PCM (an even number of bytes), on the source's own thread.
//
// One start per object. `start` either opens the source and returns, after which chunks
// follow until `stop()`, or returns why it cannot. A source that breaks later calls
// `onFailure` once and delivers nothing more. Once `stop()` returns, neither a chunk nor a
// failure follows, so the handlers' owner may go. Destroying a source stops it. The handlers
// must not call `stop()` themselves.
class AudioSource {
 public:
  static constexpr int kSampleRate = 16000;
  static constexpr int kBytesPerSecond = kSampleRate * 2;

  using Chunk = std::vector<std::uint8_t>;
  struct Handlers {
    std::function<void(Chunk)> onChunk;
    std::function<void(AudioSourceError)> onFailure;
  };
  using Started = Expected<std::monostate, AudioSourceError>;

  virtual ~AudioSource() = default;

  virtual Started start(Handlers handlers) = 0;
  virtual void stop() = 0;
};

// Makes the source of one recording.
using AudioSourceFactory = std::function<std::unique_ptr<AudioSource>()>;

}  // namespace tzsdk::audio
