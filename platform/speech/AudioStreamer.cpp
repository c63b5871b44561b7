#include "platform/speech/AudioStreamer.h"

#include <utility>

#include "platform/dispatch/SystemClock.h"

namespace tzsdk::speech {

std::shared_ptr<AudioStreamer> AudioStreamer::make(std::shared_ptr<dispatch::SerialQueue> worker,
                                                   std::shared_ptr<dispatch::Clock> clock,
                                                   audio::AudioSourceFactory makeSource, Events events) {
  return std::make_shared<AudioStreamer>(Passkey{}, std::move(worker), std::move(clock),
                                         std::move(makeSource), std::move(events));
}

AudioStreamer::AudioStreamer(Passkey, std::shared_ptr<dispatch::SerialQueue> worker,
                             std::shared_ptr<dispatch::Clock> clock, audio::AudioSourceFactory makeSource,
                             Events events)
    : worker_(std::move(worker)),
      clock_(clock ? std::move(clock) : dispatch::SystemClock::shared()),
      makeSource_(std::move(makeSource)),
      events_(std::move(events)) {}

AudioStreamer::~AudioStreamer() {
  if (source_) source_->stop();
}

void AudioStreamer::onWorker(std::function<void(AudioStreamer&)> work) {
  worker_->post([weak = weak_from_this(), work = std::move(work)] {
    if (const auto self = weak.lock()) work(*self);
  });
}

void AudioStreamer::start() {
  onWorker([](AudioStreamer& self) { self.open(); });
}

void AudioStreamer::allowSending(Link link) {
  onWorker([link = std::move(link)](AudioStreamer& self) mutable {
    if (self.cancelled_ || self.phase_ == Phase::done || self.link_) return;
    self.link_ = std::move(link);
    self.pump();
  });
}

void AudioStreamer::finish() {
  onWorker([](AudioStreamer& self) {
    if (self.cancelled_ || self.phase_ != Phase::recording) return;
    self.stopRecording();
    // Chunks the source handed over before it stopped are queued behind this task: cut the
    // rest of the sound after them.
    self.onWorker([](AudioStreamer& self) {
      if (self.cancelled_ || self.phase_ != Phase::recording) return;
      if (auto rest = self.framer_.rest()) self.framer_.append(*rest);
      self.phase_ = Phase::finishing;
      self.pump();
    });
  });
}

void AudioStreamer::cancel() {
  onWorker([](AudioStreamer& self) {
    self.cancelled_ = true;
    self.phase_ = Phase::done;
    self.stopRecording();
    self.link_.reset();
    self.events_ = {};
  });
}

void AudioStreamer::open() {
  if (cancelled_ || phase_ != Phase::idle) return;
  auto source = makeSource_ ? makeSource_() : nullptr;
  if (!source) return fail({"No sound source is available."});
  // The source's thread holds no reference: the source is stopped before this object goes.
  AudioStreamer* const self = this;
  auto started = source->start({
      [self](audio::AudioSource::Chunk chunk) {
        self->onWorker([chunk = std::move(chunk)](AudioStreamer& s) mutable { s.receive(std::move(chunk)); });
      },
      [self](audio::AudioSourceError error) {
        self->onWorker([error = std::move(error)](AudioStreamer& s) mutable { s.fail(std::move(error)); });
      },
  });
  if (!started) return fail(started.error());
  source_ = std::move(source);
  phase_ = Phase::recording;
  if (events_.onStarted) events_.onStarted();
}

void AudioStreamer::receive(audio::AudioSource::Chunk chunk) {
  if (cancelled_ || phase_ != Phase::recording) return;
  framer_.append(chunk);
  pump();
}

void AudioStreamer::fail(audio::AudioSourceError error) {
  if (cancelled_ || phase_ == Phase::done) return;
  phase_ = Phase::done;
  stopRecording();
  link_.reset();
  if (events_.onFailure) events_.onFailure(std::move(error));
}

void AudioStreamer::stopRecording() {
  if (source_) source_->stop();
}

void AudioStreamer::pump() {
  if (!link_) return;
  while (framer_.readyFrames() > 0) {
    const auto now = clock_->now();
    if (!pacer_.mayGo(now)) return scheduleWake(*pacer_.nextDue());
    link_->sendAudio(*framer_.next());
    pacer_.sent(now);
  }
  if (phase_ == Phase::finishing) {
    phase_ = Phase::done;
    link_->sendEnd();
    link_.reset();
  }
}

void AudioStreamer::scheduleWake(dispatch::TimePoint due) {
  if (wakeAt_ == due) return;
  wakeAt_ = due;
  worker_->postAt(due, [weak = weak_from_this(), due] {
    const auto self = weak.lock();
    if (!self || self->wakeAt_ != due) return;
    self->wakeAt_.reset();
    self->pump();
  });
}

}  // namespace tzsdk::speech
