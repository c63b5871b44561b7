/*
 * Plays a queue of scripted steps to the delegate on the main queue, one at a time and only while
 * recording. Every state change (start, stop, clearing the script, or a stop step) bumps
 * `generation_`, so a report posted earlier finds a different generation and is dropped.
 * `stepScheduled_` keeps at most one report in flight. Steps not yet reported stay in `script_`
 * until the next start.
 */
#include "platform/speech/ScriptedRecognizer.h"

#include <utility>

#include "platform/dispatch/MainQueue.h"

namespace tzsdk::speech {
namespace {

// Counts bytes from the lead byte alone: 0xC3 gives 2 and 0xE4 gives 3. Continuation bytes and
// invalid leads give 1.
std::size_t utf8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;  // a stray byte counts on its own
}

bool isAsciiSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::shared_ptr<ScriptedRecognizer> ScriptedRecognizer::make(RecognitionSettings initial) {
  return std::make_shared<ScriptedRecognizer>(Passkey{}, initial);
}

ScriptedRecognizer::ScriptedRecognizer(Passkey, RecognitionSettings initial) : settings_(initial) {}

// Captures a strong reference, so the recogniser lives at least as long as the installed function.
RecognizerFactory::Make ScriptedRecognizer::factory() {
  return [self = shared_from_this()](const SpeechConfig& config) -> std::shared_ptr<RealTimeRecognizer> {
    {
      std::lock_guard lock(self->mutex_);
      self->requestedConfigs_.push_back(config);
    }
    return self;
  };
}

std::vector<SpeechConfig> ScriptedRecognizer::requestedConfigs() const {
  std::lock_guard lock(mutex_);
  return requestedConfigs_;
}

// For "hi yo", the 'i' is followed by a space and the 'o' ends the text, so this yields the
// partials "hi" and "hi yo", then the segment "hi yo". For "hi " it yields the partial "hi" and
// the segment "hi ".
std::vector<ScriptStep> ScriptedRecognizer::stepsForSaying(std::string_view text,
                                                           dispatch::Duration spacing) {
  std::vector<ScriptStep> steps;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // `min` keeps a multi-byte sequence that is cut short at the end of the text inside the
    // string.
    const std::size_t end = std::min(text.size(), at + utf8SequenceLength(lead));
    // A partial ends after every character outside ASCII, and after the last letter of an
    // ASCII word.
    const bool wordEnds = lead >= 0x80 || (!isAsciiSpace(lead) &&
                                           (end == text.size() ||
                                            isAsciiSpace(static_cast<unsigned char>(text[end]))));
    if (wordEnds) steps.push_back(ScriptStep::partial(std::string(text.substr(0, end)), spacing));
    at = end;
  }
  steps.push_back(ScriptStep::segment(std::string(text), spacing));
  return steps;
}

// If a report is already pending, appending only queues the steps. `scheduleNextLocked` starts the
// chain only when recording and nothing is pending.
void ScriptedRecognizer::play(std::vector<ScriptStep> steps) {
  std::lock_guard lock(mutex_);
  for (auto& step : steps) script_.push_back(std::move(step));
  scheduleNextLocked();
}

void ScriptedRecognizer::say(std::string_view text, dispatch::Duration spacing) {
  play(stepsForSaying(text, spacing));
}

void ScriptedRecognizer::clearScript() {
  std::lock_guard lock(mutex_);
  script_.clear();
  ++generation_;  // a step already scheduled is dropped with the rest
  // Without this reset, the dropped report would never reschedule, and nothing played later would
  // ever be reported.
  stepScheduled_ = false;
}

std::size_t ScriptedRecognizer::pendingStepCount() const {
  std::lock_guard lock(mutex_);
  return script_.size();
}

bool ScriptedRecognizer::isRecording() const {
  std::lock_guard lock(mutex_);
  return recording_;
}

std::vector<RecognitionSettings> ScriptedRecognizer::starts() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

std::size_t ScriptedRecognizer::stopCount() const {
  std::lock_guard lock(mutex_);
  return stopCount_;
}

std::shared_ptr<RealTimeRecognizerDelegate> ScriptedRecognizer::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_.lock();
}

void ScriptedRecognizer::setDelegate(std::weak_ptr<RealTimeRecognizerDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

RecognitionSettings ScriptedRecognizer::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

void ScriptedRecognizer::setNeedVad(std::int64_t needVad) {
  std::lock_guard lock(mutex_);
  settings_.needVad = needVad;
}

void ScriptedRecognizer::setVadSilenceTime(std::int64_t milliseconds) {
  std::lock_guard lock(mutex_);
  settings_.vadSilenceTime = milliseconds;
}

// A start while recording begins again: the generation bump drops the pending report, and the head
// step is rescheduled with its full wait. The earlier recording gets no stopped report.
void ScriptedRecognizer::start() {
  std::lock_guard lock(mutex_);
  starts_.push_back(settings_);
  recording_ = true;
  ++generation_;
  stepScheduled_ = false;
  scheduleNextLocked();
}

void ScriptedRecognizer::stop() {
  {
    std::lock_guard lock(mutex_);
    // Counted before the check, so calls that find nothing recording are counted too, although
    // they report nothing.
    ++stopCount_;
    if (!recording_) return;
    recording_ = false;
    ++generation_;
    stepScheduled_ = false;
  }
  // Posted rather than called, so the report comes on the main queue after `stop()` returns, and
  // only if the recogniser still exists.
  dispatch::MainQueue::shared().post([weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->reportStopped();
  });
}

// A step's wait is counted from when it is scheduled, which is after the previous step's delegate
// call has returned. The captured generation goes stale at any start, stop or clearing of the
// script.
void ScriptedRecognizer::scheduleNextLocked() {
  if (!recording_ || stepScheduled_ || script_.empty()) return;
  stepScheduled_ = true;
  dispatch::MainQueue::shared().postAfter(
      script_.front().after, [weak = weak_from_this(), generation = generation_] {
        if (const auto self = weak.lock()) self->reportNext(generation);
      });
}

void ScriptedRecognizer::reportNext(std::uint64_t generation) {
  ScriptStep step;
  std::shared_ptr<RealTimeRecognizerDelegate> delegate;
  {
    std::lock_guard lock(mutex_);
    // A stale report ends here without scheduling another. From then on, `start` and `play` are
    // what schedule again.
    if (generation != generation_ || !recording_ || script_.empty()) return;
    step = std::move(script_.front());
    script_.pop_front();
    stepScheduled_ = false;
    // A stop step ends recording before the delegate hears of it. Because `recording_` is false,
    // no further step is scheduled until a new start.
    if (step.kind == ScriptStep::Kind::stop) {
      recording_ = false;
      ++generation_;
    }
    delegate = delegate_.lock();
  }
  // The delegate runs without the lock: it may well stop or restart the recogniser.
  if (delegate) {
    switch (step.kind) {
      case ScriptStep::Kind::partial:
        delegate->onPartialResult(*this, RecognitionResult{step.text});
        break;
      case ScriptStep::Kind::segment:
        delegate->onSegmentResult(*this, RecognitionResult{step.text});
        break;
      case ScriptStep::Kind::stop:
        delegate->onRecordingStopped(*this);
        break;
    }
  }
  // Scheduling only after the delegate has run means a stop or restart made inside the callback
  // has already taken effect. If a restart already scheduled a step, `stepScheduled_` prevents a
  // second one.
  std::lock_guard lock(mutex_);
  scheduleNextLocked();
}

void ScriptedRecognizer::reportStopped() {
  // The delegate is read when the report runs, so a delegate set after `stop()` still receives it.
  const auto delegate = this->delegate();
  if (delegate) delegate->onRecordingStopped(*this);
}

}  // namespace tzsdk::speech
