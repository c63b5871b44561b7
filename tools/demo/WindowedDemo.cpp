/*
 * Runs one library session inside a DemoWindow: open wires the window's key, close and title
 * handlers and the recording watch's end callback to the demo, and run initialises the library,
 * starts the stream in a host view sized like the window, spins the main queue until quit stops
 * it, then ends the stream and destroys the library. Key presses drive talk, interruption and
 * speech recognition; speechShown_ and the delegate's state feed the title the window asks for at
 * each tick.
 */
#include "tools/demo/WindowedDemo.h"

#include <tzsdk/OrvTzSdk.h>

#include <chrono>
#include <iterator>
#include <optional>

#include "platform/dispatch/MainQueue.h"

namespace tzsdk::demo {
namespace {

using namespace std::chrono_literals;
using dispatch::MainQueue;

constexpr const char* kSentences[] = {
    "你好！我是虚拟人，很高兴见到你。",
    "今天天气不错，我们来聊聊天吧。",
    "我说话的时候，你可以按空格键打断我。",
};

}  // namespace

Expected<std::unique_ptr<WindowedDemo>> WindowedDemo::open(const WindowOptions& options,
                                                           DemoDelegate& delegate, RecordingWatch& speech) {
  std::unique_ptr<WindowedDemo> demo(new WindowedDemo(delegate, speech));
  WindowedDemo* self = demo.get();  // the window, and so its handlers, live inside the demo
  auto window = DemoWindow::open(
      options, {.key = [self](char key) { self->onKey(key); },
                .close = [self] { self->quit(); },
                .title = [self] { return self->title(); },
                .say = [&delegate](const std::string& line) { delegate.say(line); }});
  if (!window) return unexpected(window.error());
  demo->window_ = std::move(*window);
  speech.setOnEnded([self](const RecordingWatch::Ended& end) { self->speechEnded(end); });
  return demo;
}

// The watch outlives the demo, so its callback is removed before the captured self would dangle.
WindowedDemo::~WindowedDemo() { speech_.setOnEnded(nullptr); }

bool WindowedDemo::run(const OrvTzConfig& config, const std::string& project) {
  const auto sdk = OrvTzSdk::shared();
  // When initialisation fails nothing was started, so nothing is ended.
  if (!sdk->initSdk(config)) return false;

  const ui::Size size = window_->size();
  host_->setFrame({0, 0, size.width, size.height});
  host_->setContentScaleFactor(window_->scale());
  host_->setBackgroundColor(ui::Color::clear());
  delegate_.say("startRTC in the window (" + ui::defaultDescription(size.width) + " x " +
                ui::defaultDescription(size.height) + " points at scale " +
                ui::defaultDescription(window_->scale()) + ")");
  delegate_.say("keys: t talk, space interrupt, m speech recognition on/off, q quit");
  sdk->startRTC(project, host_);
  window_->show(host_);

  // A greeting once the figure shows, so it is seen talking at once.
  if (MainQueue::shared().runUntil([&] { return quitting_ || delegate_.state() >= 4; }) &&
      !quitting_) {
    // Skipped when the wait gave up or quit came first; a quit during the wait also keeps the run
    // below from starting.
    onKey('t');
  }
  if (!quitting_) MainQueue::shared().run();  // until quit() stops it

  // The window goes first, so no tick reads the host view while the stream is being ended.
  window_.reset();
  bool ok = true;
  // Waits for as many stops as streams were played: two plays need two stops, and none means no
  // wait at all.
  const std::size_t shown = delegate_.count("tzSdkOnPlayStream");
  delegate_.say("endRTC");
  sdk->endRTC();
  if (!MainQueue::shared().runUntil(
          [&] { return delegate_.count("tzSdkOnStopStream") >= shown; })) {
    delegate_.say("gave up waiting for the stream to stop");
    ok = false;
  }
  delegate_.say("destory");
  sdk->destory();
  // Runs what is still queued after destory, so posted delegate calls are delivered before run
  // returns.
  MainQueue::shared().runPending();
  return ok;
}

void WindowedDemo::onKey(char key) {
  const auto sdk = OrvTzSdk::shared();
  switch (key) {
    case 't': {
      // Sentences cycle: the fourth t press picks index 3 % 3 = 0 again.
      const char* sentence = kSentences[sentences_++ % std::size(kSentences)];
      delegate_.say(std::string("talk ") + sentence);
      sdk->talk(sentence, [this](const std::optional<std::string>& id) {
        delegate_.say("talk sent with id " + id.value_or("<none>"));
      });
      break;
    }
    case ' ':
      delegate_.say("breakTalking");
      sdk->breakTalking();
      break;
    case 'm':
      toggleSpeech();
      break;
    case 'q':
      quit();
      break;
    default:
      break;
  }
}

void WindowedDemo::toggleSpeech() {
  const auto sdk = OrvTzSdk::shared();
  // A stop only asks; the end, and the title that goes with it, come later through speechEnded.
  if (speech_.recording()) {
    delegate_.say("stopAsr");
    speechShown_ = "speech stopping";
    sdk->stopAsr();
    return;
  }
  const std::size_t before = speech_.starts();
  delegate_.say("openAsr");
  sdk->openAsr(std::make_shared<OrvAsrRequestConfig>(1, 1000));
  // The check relies on any start reaching the watch within openAsr, so an unchanged count means
  // the library refused.
  if (speech_.starts() != before) {
    speechShown_ = "listening";
    return;
  }
  // The library refused before recording: nothing will end, so the next m starts again.
  const std::string refusal = speech_.refusal();
  delegate_.say("speech recognition did not start" + (refusal.empty() ? std::string() : ": " + refusal));
  speechShown_ = "speech refused";
}

void WindowedDemo::speechEnded(const RecordingWatch::Ended& end) {
  if (end.failed) {
    delegate_.say("speech recognition failed: " + end.reason);
    // A failure stays in the title until the next change; a clean end clears it.
    speechShown_ = "speech failed";
  } else {
    delegate_.say("speech recognition ended");
    speechShown_.clear();
  }
}

void WindowedDemo::quit() {
  // Later calls, from q, the close button or a signal, do nothing after the first.
  if (quitting_) return;
  quitting_ = true;
  delegate_.say("quit");
  MainQueue::shared().stop();
}

std::string WindowedDemo::title() const {
  // Parts are joined with ' · ', and an empty last call or idle speech adds nothing.
  const std::string call = delegate_.lastCall();
  return "tzsdk-demo · state " + std::to_string(delegate_.state()) +
         (call.empty() ? std::string() : " · " + call) +
         (speechShown_.empty() ? std::string() : " · " + speechShown_);
}

}  // namespace tzsdk::demo
