#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/audio/AudioSource.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/speech/AudioFramer.h"
#include "platform/speech/FramePacer.h"

namespace tzsdk::speech {

// The sending side of one recognition. It records from an audio source, cuts the sound into
// 1280-byte frames and, once the service is ready, sends them paced to real time
// (`FramePacer`); `finish` stops recording, sends what is left (padded to a whole frame) and
// then the end of the stream. Sound recorded before the service is ready waits for it.
//
// Everything runs on `worker`, the recogniser's own queue, whose clock paces the frames:
// the source's thread hands its chunks over through the queue, and the calls below only post.
// `onStarted` and `onFailure` are called on the worker: once the source is open, and once if
// it cannot be opened or breaks. Nothing is sent after `cancel`, and the link is released.
class AudioStreamer : public std::enable_shared_from_this<AudioStreamer> {
 public:
  struct Link {
    std::function<void(std::vector<std::uint8_t>)> sendAudio;  // one binary frame
    std::function<void()> sendEnd;                             // the end of the stream
  };
  struct Events {
    std::function<void()> onStarted;
    std::function<void(audio::AudioSourceError)> onFailure;
  };

  static std::shared_ptr<AudioStreamer> make(std::shared_ptr<dispatch::SerialQueue> worker,
                                             std::shared_ptr<dispatch::Clock> clock,
                                             audio::AudioSourceFactory makeSource, Events events);
  ~AudioStreamer();

  void start();
  void allowSending(Link link);
  void finish();
  void cancel();

  class Passkey {
    friend class AudioStreamer;
    Passkey() = default;
  };
  AudioStreamer(Passkey, std::shared_ptr<dispatch::SerialQueue> worker,
                std::shared_ptr<dispatch::Clock> clock, audio::AudioSourceFactory makeSource, Events events);

 private:
  enum class Phase { idle, recording, finishing, done };

  // Worker only, below.
  void open();
  void receive(audio::AudioSource::Chunk chunk);
  void fail(audio::AudioSourceError error);
  void stopRecording();
  void pump();
  void scheduleWake(dispatch::TimePoint due);

  // Posts `work` to the worker for as long as this streamer lives.
  void onWorker(std::function<void(AudioStreamer&)> work);

  const std::shared_ptr<dispatch::SerialQueue> worker_;
  const std::shared_ptr<dispatch::Clock> clock_;
  audio::AudioSourceFactory makeSource_;
  Events events_;

  Phase phase_ = Phase::idle;
  bool cancelled_ = false;
  std::optional<Link> link_;
  AudioFramer framer_;
  FramePacer pacer_;
  std::optional<dispatch::TimePoint> wakeAt_;
  // Declared last: destroyed (stopped) first, while what its thread hands chunks to still exists.
  std::unique_ptr<audio::AudioSource> source_;
};

}  // namespace tzsdk::speech
