// tzsdk-demo: the whole road of a session, end to end.
//
//   tzsdk-demo [--out DIR] [--question WAV]      against the local stand-in service
//   tzsdk-demo --host H --signature S --project P [--out DIR]
//                                                against a real service (trust its CA with
//                                                TZSDK_CA_FILE when it is not in the system store)
//   either with [--window | --no-window] [--background checker|#rrggbb] [--screenshot FILE]
//
// With a display (or --window) the session is shown live in a window and driven from the
// keyboard (tools/demo/WindowedDemo.h); without one it runs the road below.
//
// It initialises the library, starts a session in a host view, makes the virtual human say a
// sentence, interrupts a second one, asks a spoken question through the speech recogniser so
// the FAQ answer is spoken, ends the session and destroys the library. Every delegate call is
// printed with its time; PNG snapshots of the host view (over a checkerboard, so the alpha
// shows) are written at the moments worth seeing. A session that fails (an error reported to
// the delegate, a recording that fails) ends the road at once with the reason and exit status 1.
//
// SIGINT and SIGTERM end the session (endRTC, destory), remove what the demo made in /tmp (the
// stand-in's CA file) and exit with status 128 + the signal's number, in either mode.
//
// Locally the question is a WAV file (made with espeak-ng at build time) played as the
// microphone through TZSDK_ASR_AUDIO_FILE, streamed by the real recogniser to the stand-in's
// speech side (TZSDK_ASR_HOST and TZSDK_ASR_* set to it), which recognises it once it has
// heard all of it. Against a real service the recogniser uses the TZSDK_ASR_* settings and
// the microphone (or TZSDK_ASR_AUDIO_FILE).
#include <chrono>
#include <csignal>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include <tzsdk/Cons.h>
#include <tzsdk/OrvTzSdk.h>
#include <tzsdk/ViewPicture.h>
#include <tzsdk/ViewPictureReader.h>

#include "platform/dispatch/MainQueue.h"
#include "platform/net/TlsTrust.h"
#include "platform/audio/DefaultAudioSource.h"
#include "platform/audio/WavFileSource.h"
#include "platform/speech/CloudRecognizerOptions.h"
#include "src/log/OrvLog.h"
#include "tools/demo/DemoDelegate.h"
#include "tools/demo/LocalService.h"
#include "tools/demo/RecordingWatch.h"
#include "tools/demo/StopSignals.h"
#include "tools/demo/WindowedDemo.h"

namespace {

using namespace std::chrono_literals;
using tzsdk::dispatch::MainQueue;

struct Options {
  std::optional<std::string> host;
  std::string signature;
  std::string project = "demo-project";
  std::filesystem::path out = "demo-out";
  std::optional<std::filesystem::path> question;
};

// The question made at build time: beside the build, or installed beside the program.
std::filesystem::path builtQuestion() {
  const std::filesystem::path built = TZSDK_DEMO_QUESTION;
  std::error_code error;
  if (std::filesystem::exists(built, error)) return built;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return built;
  const auto installed = program.parent_path().parent_path() / "share" / "tzsdk" / built.filename();
  return std::filesystem::exists(installed, error) ? installed : built;
}

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const std::string value = argv[++i];
    if (arg == "--host") {
      options.host = value;
    } else if (arg == "--signature") {
      options.signature = value;
    } else if (arg == "--project") {
      options.project = value;
    } else if (arg == "--out") {
      options.out = value;
    } else if (arg == "--question") {
      options.question = value;
    } else {
      return std::nullopt;
    }
  }
  if (options.host && options.signature.empty()) return std::nullopt;
  return options;
}

class Demo {
 public:
  Demo(Options options, tzsdk::demo::DemoDelegate& delegate, tzsdk::demo::RecordingWatch& speech)
      : options_(std::move(options)), delegate_(delegate), speech_(speech) {
    speech_.setOnEnded([this](const tzsdk::demo::RecordingWatch::Ended& end) {
      if (end.failed && failure_.empty()) failure_ = "speech recognition failed: " + end.reason;
    });
  }
  ~Demo() { speech_.setOnEnded(nullptr); }
  Demo(const Demo&) = delete;
  Demo& operator=(const Demo&) = delete;

  // From the main queue: the road stops at its next wait.
  void interrupt(const std::string& why) {
    if (interrupted_.empty()) interrupted_ = why;
  }

  // Why the road cannot go on; empty while it can.
  std::string stopReason() const {
    if (!interrupted_.empty()) return interrupted_;
    if (const auto error = delegate_.firstError(); !error.empty()) return "the session failed: " + error;
    return failure_;
  }

  bool waitFor(const std::string& what, const std::function<bool()>& done,
               std::chrono::seconds timeout = 30s) {
    bool finished = false;  // `done` may hold only once (a new picture read)
    MainQueue::shared().runUntil([&] { return (finished = done()) || !stopReason().empty(); }, timeout);
    if (finished) return true;
    if (const auto reason = stopReason(); !reason.empty()) {
      delegate_.say(reason);
      ok_ = false;
      return false;
    }
    delegate_.say("gave up waiting for " + what);
    ok_ = false;
    return false;
  }
  void pause(std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    MainQueue::shared().runUntil([&] { return std::chrono::steady_clock::now() >= until; }, time + 1s);
  }
  void snapshot(const std::string& name) {
    const auto path = options_.out / name;
    std::error_code dirError;
    std::filesystem::create_directories(options_.out, dirError);  // only once there is a picture
    if (tzsdk::writeViewPicture(*host_, path.string(), true)) {
      delegate_.say("snapshot " + path.string());
    } else {
      delegate_.say("could not write " + path.string());
      ok_ = false;
    }
  }
  bool figureShown() {
    if (!figureReader_.read(*host_)) return false;
    const tzsdk::gpu::Image& picture = figureReader_.picture();
    for (int y = 0; y < picture.height(); y += 8) {
      for (int x = 0; x < picture.width(); x += 8) {
        if (picture.pixel(x, y).alpha != 0) return true;
      }
    }
    return false;
  }
  bool talkedTimes(std::size_t n) { return delegate_.count("tzSdkOnTalkEndWithTalkRes") >= n; }
  bool startedTimes(std::size_t n) { return delegate_.count("tzSdkOnTalkStartWithTalkRes") >= n; }

  // The road; one cut short (a failure, an interruption) still ends the session.
  bool run() {
    const bool completed = road();
    if (!completed) endSession();
    return completed && ok_;
  }

 private:
  bool road() {
    auto sdk = tzsdk::OrvTzSdk::shared();
    tzsdk::OrvTzConfig config(true, options_.signature);
    config.host = options_.host;
    if (!sdk->initSdk(config)) return false;

    host_->setBackgroundColor(tzsdk::ui::Color::clear());
    host_->setContentScaleFactor(2);
    delegate_.say("startRTC in a 360 x 640 host view");
    sdk->startRTC(options_.project, host_);
    if (!waitFor("the stream", [&] { return delegate_.state() == 4; })) return false;
    // The stream is handed over with its first frame; on a busy machine the next ones can
    // take a while to be drawn, so the snapshot waits for the figure itself.
    if (!waitFor("the figure", [&] { return figureShown(); })) return false;
    snapshot("01-showing.png");

    delegate_.say("talk");
    sdk->talk("你好！我是虚拟人，很高兴见到你。", [&](const std::optional<std::string>& id) {
      delegate_.say("talk sent with id " + id.value_or("<none>"));
    });
    if (!waitFor("the utterance to start", [&] { return startedTimes(1); })) return false;
    pause(400ms);
    snapshot("02-talking.png");
    if (!waitFor("the utterance to end", [&] { return talkedTimes(1); })) return false;

    delegate_.say("talk, then interrupt");
    sdk->talk("这句话说到一半会被打断。", nullptr);
    if (!waitFor("the second utterance", [&] { return startedTimes(2); })) return false;
    pause(300ms);
    sdk->breakTalking();
    if (!waitFor("the interruption", [&] { return talkedTimes(2); })) return false;

    delegate_.say("the user asks a question");
    const std::size_t recordings = speech_.starts();
    sdk->openAsr(std::make_shared<tzsdk::OrvAsrRequestConfig>(1, 1000));
    if (speech_.starts() == recordings && failure_.empty()) {
      const std::string refusal = speech_.refusal();
      failure_ = "speech recognition did not start" + (refusal.empty() ? std::string() : ": " + refusal);
    }
    if (!waitFor("the spoken answer", [&] { return startedTimes(3); })) return false;
    pause(400ms);
    snapshot("03-answering.png");
    if (!waitFor("the answer to end", [&] { return talkedTimes(3); })) return false;
    sdk->stopAsr();
    if (!waitFor("the recording to end", [&] { return !speech_.recording(); })) return false;

    delegate_.say("endRTC");
    sdk->endRTC();
    waitFor("the stream to stop", [&] { return delegate_.count("tzSdkOnStopStream") >= 1; });
    snapshot("04-ended.png");
    delegate_.say("destory");
    sdk->destory();
    MainQueue::shared().runPending();
    return true;
  }

  void endSession() {
    auto sdk = tzsdk::OrvTzSdk::shared();
    const std::size_t shown = delegate_.count("tzSdkOnPlayStream");
    delegate_.say("endRTC");
    sdk->endRTC();
    // The stream's stop comes from the conference client's queue; not waited for past 10 s.
    if (!MainQueue::shared().runUntil([&] { return delegate_.count("tzSdkOnStopStream") >= shown; }, 10s)) {
      delegate_.say("the stream did not report its stop");
    }
    delegate_.say("destory");
    sdk->destory();
    MainQueue::shared().runPending();
  }

  Options options_;
  tzsdk::demo::DemoDelegate& delegate_;
  tzsdk::demo::RecordingWatch& speech_;
  std::string interrupted_;
  std::string failure_;
  std::shared_ptr<tzsdk::ui::View> host_ = tzsdk::ui::View::make({0, 0, 360, 640});
  tzsdk::ViewPictureReader figureReader_;
  bool ok_ = true;
};

}  // namespace

int main(int argc, char** argv) {
  const auto window = tzsdk::demo::WindowOptions::take(argc, argv);
  auto options = parse(argc, argv);
  if (!window || !options) {
    if (!window) std::cerr << "tzsdk-demo: " << window.error() << "\n";
    std::cerr << "usage: tzsdk-demo [--out DIR] [--question WAV]\n"
                 "       tzsdk-demo --host HOST --signature SIGNATURE --project PROJECT [--out DIR]\n"
                 "       either with " << tzsdk::demo::WindowOptions::kUsage << "\n";
    return 2;
  }
  // First, before any thread starts: an interruption ends the session instead of the process.
  int stopSignal = 0;
  std::function<void()> interrupt = [] {};  // what the running mode does with one
  auto signals = tzsdk::demo::StopSignals::install([&](int signal) {
    if (stopSignal == 0) stopSignal = signal;
    interrupt();
  });
  if (!signals) {
    std::cerr << "tzsdk-demo: " << signals.error() << "\n";
    return 1;
  }
  // Before the library is initialised, so that its recogniser is the one watched.
  const auto speech = tzsdk::demo::RecordingWatch::install();

  tzsdk::demo::DemoDelegate delegate(std::chrono::steady_clock::now());
  std::unique_ptr<tzsdk::demo::WindowedDemo> windowed;
  if (window->wanted()) {
    auto opened = tzsdk::demo::WindowedDemo::open(*window, delegate, *speech);
    if (!opened && window->mode == tzsdk::demo::WindowOptions::Mode::window) {
      std::cerr << "tzsdk-demo: no window: " << opened.error() << "\n";
      return 1;
    }
    if (opened) {
      windowed = std::move(*opened);
    } else {
      delegate.say("no window (" + opened.error() + "): PNG snapshots instead");
    }
  }
  std::unique_ptr<tzsdk::demo::LocalService> local;
  if (!options->host) {
    const auto question = options->question.value_or(builtQuestion());
    const auto sound = tzsdk::audio::WavFileSource::load(question.string());
    if (!sound) {
      std::cerr << "tzsdk-demo: no spoken question: " << sound.error().description
                << " (espeak-ng makes it at build time; or pass --question FILE)\n";
      return 1;
    }
    auto started = tzsdk::demo::LocalService::start(sound->size());
    if (!started) {
      std::cerr << "tzsdk-demo: " << started.error() << "\n";
      return 1;
    }
    local = std::move(*started);
    ::setenv(tzsdk::net::TlsTrust::kCaFileVariable, local->caFile().c_str(), 1);
    options->host = local->host();
    options->signature = local->signature();
    delegate.say("local service on " + *options->host + " (CA " + local->caFile() + ")");
    // The recogniser talks to the stand-in with its credentials; the question is the microphone.
    const auto& speech = local->speechCredentials();
    ::setenv(tzsdk::speech::CloudRecognizerOptions::kHostSetting, options->host->c_str(), 1);
    ::setenv("TZSDK_ASR_APP_ID", speech.appId.c_str(), 1);
    ::setenv("TZSDK_ASR_SECRET_ID", speech.secretId.c_str(), 1);
    ::setenv("TZSDK_ASR_SECRET_KEY", speech.secretKey.c_str(), 1);
    ::setenv(tzsdk::audio::DefaultAudioSource::kFileSetting, question.c_str(), 1);
    delegate.say("the question is spoken from " + question.string());
  }

  auto sdkDelegate = std::shared_ptr<tzsdk::demo::DemoDelegate>(&delegate, [](auto*) {});
  tzsdk::OrvTzSdk::shared()->setSdkDelegate(sdkDelegate);
  tzsdk::OrvTzConfig config(true, options->signature);
  config.host = options->host;
  const auto signalName = [&] { return std::string(stopSignal == SIGINT ? "SIGINT" : "SIGTERM"); };
  bool ok = false;
  if (windowed) {
    interrupt = [&] {
      delegate.say("interrupted by " + signalName());
      windowed->quit();
    };
    ok = windowed->run(config, options->project);
    interrupt = [] {};
    windowed.reset();
  } else {
    Demo demo(*options, delegate, *speech);
    interrupt = [&] { demo.interrupt("interrupted by " + signalName()); };
    ok = demo.run();
    interrupt = [] {};
  }
  tzsdk::OrvLog::flush();
  for (const auto& file : tzsdk::OrvLog::currentLogFiles()) {
    delegate.say("sealed log " + file + " (read it with tzsdk-logcat)");
  }
  if (stopSignal != 0) {
    delegate.say("demo interrupted by " + signalName());
  } else {
    delegate.say(ok ? "demo finished" : "demo failed");
  }
  tzsdk::OrvTzSdk::shared()->setSdkDelegate({});
  tzsdk::OrvTzSdk::setShared(nullptr);
  // The stand-in goes with `local`, its CA file with it.
  if (stopSignal != 0) return 128 + stopSignal;
  return ok ? 0 : 1;
}
