/*
 * Wraps each recogniser the library makes so that its starts, the stops asked of it and its ends
 * of recording update a shared State, and watches the library's log for speech warnings and
 * microphone-permission lines. The factory lambda, each wrapper and the log observer hold the
 * State only weakly, so they fall silent once the RecordingWatch is gone. The counters and the
 * stop flag are not locked; the log-fed fields sit behind a mutex because log lines come from any
 * thread. At each end, State compares the warning count with its snapshot from the start to decide
 * whether that recording failed.
 */
#include "tools/demo/RecordingWatch.h"

#include <mutex>
#include <string_view>
#include <utility>

#include "src/log/OrvLog.h"

namespace tzsdk::demo {
namespace {

constexpr std::string_view kSpeechWarning = "speech recognition: ";
// What the library logs of the microphone permission when it refuses to record.
constexpr std::string_view kRefusals[] = {"录音权限已拒绝", "录音权限未确定", "未知权限状态"};

}  // namespace

struct RecordingWatch::State {
  OnEnded onEnded;
  std::size_t starts = 0;
  std::size_t ends = 0;
  bool stopAsked = false;
  // The warning count taken at the latest start; a higher count at the end means this recording
  // drew a warning.
  std::size_t warningsAtStart = 0;

  // The log's lines come on any thread.
  mutable std::mutex mutex;
  std::size_t warnings = 0;
  std::string lastWarning;
  std::string permission;  // the latest permission line

  void noteLine(OrvLogLevel level, std::string_view text) {
    std::lock_guard lock(mutex);
    // A warning keeps only the text after the prefix, which becomes the failure reason; a
    // permission line counts only at info level, either starting with the prefix the first two
    // refusals share or equal to the third, and each such line replaces the one before.
    if (level == OrvLogLevel::warning && text.starts_with(kSpeechWarning)) {
      ++warnings;
      lastWarning = text.substr(kSpeechWarning.size());
    } else if (level == OrvLogLevel::info && (text.starts_with("录音权限") || text == "未知权限状态")) {
      permission = text;
    }
  }
  std::size_t warningCount() const {
    std::lock_guard lock(mutex);
    return warnings;
  }

  void started() {
    ++starts;
    stopAsked = false;
    warningsAtStart = warningCount();
  }
  void ended() {
    ++ends;
    Ended end;
    {
      std::lock_guard lock(mutex);
      if (warnings > warningsAtStart) {
        end = {true, lastWarning};
      } else if (!stopAsked) {
        end = {true, "it ended by itself"};
      }
    }
    // Called after the lock is released, so the callback may call refusal or other locking members
    // without deadlocking on the non-recursive mutex.
    if (onEnded) onEnded(end);
  }
};

namespace {

// The recogniser the library gets: the built-in one, every call and report passed through.
class WatchedRecognizer final : public speech::RealTimeRecognizer,
                                public speech::RealTimeRecognizerDelegate,
                                public std::enable_shared_from_this<WatchedRecognizer> {
 public:
  // The inner recogniser's delegate must be a weak_ptr to the wrapper, which cannot be made inside
  // the constructor, so make sets it once the shared_ptr exists; the wrapper owns the inner
  // recogniser while the inner one holds the wrapper only weakly.
  static std::shared_ptr<WatchedRecognizer> make(std::shared_ptr<speech::RealTimeRecognizer> inner,
                                                 std::weak_ptr<RecordingWatch::State> state) {
    auto watched = std::make_shared<WatchedRecognizer>(std::move(inner), std::move(state));
    watched->inner_->setDelegate(std::weak_ptr<speech::RealTimeRecognizerDelegate>(watched));
    return watched;
  }
  WatchedRecognizer(std::shared_ptr<speech::RealTimeRecognizer> inner, std::weak_ptr<RecordingWatch::State> state)
      : inner_(std::move(inner)), state_(std::move(state)) {}

  void setDelegate(std::weak_ptr<speech::RealTimeRecognizerDelegate> delegate) override {
    delegate_ = std::move(delegate);
  }
  speech::RecognitionSettings settings() const override { return inner_->settings(); }
  void setNeedVad(std::int64_t needVad) override { inner_->setNeedVad(needVad); }
  void setVadSilenceTime(std::int64_t milliseconds) override { inner_->setVadSilenceTime(milliseconds); }
  void start() override {
    // Counted before the inner start, so an end reported during inner_->start comes after its
    // start and recording() never sees more ends than starts.
    if (const auto state = state_.lock()) state->started();
    inner_->start();
  }
  void stop() override {
    // Set before the inner stop, so an end reported from within stop is already seen as asked for.
    if (const auto state = state_.lock()) state->stopAsked = true;
    inner_->stop();
  }

  void onPartialResult(speech::RealTimeRecognizer&, const speech::RecognitionResult& result) override {
    // Reports are passed on with the wrapper as their source, so the library sees the recogniser
    // it was given rather than the inner one.
    if (const auto delegate = delegate_.lock()) delegate->onPartialResult(*this, result);
  }
  void onSegmentResult(speech::RealTimeRecognizer&, const speech::RecognitionResult& result) override {
    if (const auto delegate = delegate_.lock()) delegate->onSegmentResult(*this, result);
  }
  void onRecordingStopped(speech::RealTimeRecognizer&) override {
    // The watch learns of the end before the library's delegate does.
    if (const auto state = state_.lock()) state->ended();
    if (const auto delegate = delegate_.lock()) delegate->onRecordingStopped(*this);
  }

 private:
  const std::shared_ptr<speech::RealTimeRecognizer> inner_;
  const std::weak_ptr<RecordingWatch::State> state_;
  std::weak_ptr<speech::RealTimeRecognizerDelegate> delegate_;
};

}  // namespace

std::unique_ptr<RecordingWatch> RecordingWatch::install() {
  auto state = std::make_shared<State>();
  std::unique_ptr<RecordingWatch> watch(new RecordingWatch(state));
  const std::weak_ptr<State> weak = state;
  // install hands back the factory it replaces, which the destructor puts back.
  watch->previousFactory_ =
      speech::RecognizerFactory::install([weak](const speech::SpeechConfig& config)
                                             -> std::shared_ptr<speech::RealTimeRecognizer> {
        auto inner = speech::RecognizerFactory::builtIn()(config);
        // When the built-in factory makes nothing, nothing is wrapped and the library gets null.
        if (!inner) return nullptr;
        return WatchedRecognizer::make(std::move(inner), weak);
      });
  OrvLog::setObserver([weak](OrvLogLevel level, std::string_view text) {
    if (const auto state = weak.lock()) state->noteLine(level, text);
  });
  return watch;
}

RecordingWatch::RecordingWatch(std::shared_ptr<State> state) : state_(std::move(state)) {}

RecordingWatch::~RecordingWatch() {
  OrvLog::setObserver(nullptr);
  speech::RecognizerFactory::install(std::move(previousFactory_));
}

void RecordingWatch::setOnEnded(OnEnded onEnded) { state_->onEnded = std::move(onEnded); }

// True between a start and its end; an openAsr the library refused moves neither count.
bool RecordingWatch::recording() const { return state_->starts > state_->ends; }

std::size_t RecordingWatch::starts() const { return state_->starts; }

std::string RecordingWatch::refusal() const {
  std::lock_guard lock(state_->mutex);
  // Only a latest permission line equal to one of the refusals is returned; any other line, or
  // none at all, gives an empty string.
  for (const auto refusal : kRefusals) {
    if (state_->permission == refusal) return state_->permission;
  }
  return {};
}

}  // namespace tzsdk::demo
