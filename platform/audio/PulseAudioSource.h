#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/audio/AudioSource.h"

namespace tzsdk::audio {

// The microphone, through the desktop's sound server (PulseAudio, or PipeWire speaking its
// protocol): a record stream of 16 kHz mono S16LE, which the server converts to from whatever
// the device records, read in 20 ms fragments on the source's own thread. Opening the stream
// is part of `start`, so a machine without a sound server or input device gets an error
// from it rather than a silent recording.
class PulseAudioSource final : public AudioSource {
 public:
  static constexpr std::size_t kFragmentBytes = kBytesPerSecond / 50;  // 20 ms

  // `server`: the sound server to use; empty: the desktop's own (PULSE_SERVER and the
  // client configuration decide).
  explicit PulseAudioSource(std::string server = {});
  ~PulseAudioSource() override;

  Started start(Handlers handlers) override;
  void stop() override;

  struct Stream;

 private:
  void read();

  const std::string server_;
  bool started_ = false;
  std::unique_ptr<Stream> stream_;
  Handlers handlers_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace tzsdk::audio
