// An application that returns from main at a chosen moment of a session, with the shared
// instance alive: the exit handlers then end the library whatever it is doing.
//
//   exit_at_a_moment <host> <signature> <moment> <log: on|off> <delay in ms>
//
// Moments: "initialised" (initSdk, then the delay: the media engine is starting), "joining"
// (the delay after the session reached state 3: the join, its subscription and its
// connection are on their way), "live" (the delay after the first picture was shown),
// "destroyed" (live, then destory(), then the delay). Prints "exiting <CLOCK_MONOTONIC ns>"
// as it returns; exits 0 when the session reached its moment, 3 when it did not.
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <tzsdk/OrvTzSdk.h>
#include <tzsdk/ViewPictureReader.h>

#include "platform/dispatch/MainQueue.h"

namespace {

using namespace tzsdk;

class Watcher final : public OrvTzSdkDelegate {
 public:
  std::atomic<std::int64_t> state{0};
  std::atomic<bool> failed{false};
  void tzSdkOnError(const std::shared_ptr<OrvSdkError>& error) override {
    std::fprintf(stderr, "tzSdkOnError %s\n", error->message.c_str());
    failed = true;
  }
  void tzSdkOnState(std::int64_t value) override { state = value; }
  void tzSdkOnProjectInfo(const std::string&) override {}
  void tzSdkOnPlayStream() override {}
  void tzSdkOnStopStream() override {}
  void tzSdkOnTalkStartWithTalkRes(const std::optional<std::string>&) override {}
  void tzSdkOnTalkEndWithTalkRes(const std::optional<std::string>&) override {}
};

std::int64_t monotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The main queue runs as an application's main loop does.
bool runUntil(const std::function<bool()>& done) {
  return dispatch::MainQueue::shared().runUntil(done, std::chrono::seconds(120));
}
void runFor(std::chrono::milliseconds time) {
  const auto until = std::chrono::steady_clock::now() + time;
  dispatch::MainQueue::shared().runUntil([&] { return std::chrono::steady_clock::now() >= until; },
                                         time + std::chrono::seconds(1));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s <host> <signature> <moment> <log: on|off> <delay in ms>\n", argv[0]);
    return 2;
  }
  const std::string host = argv[1];
  const std::string signature = argv[2];
  const std::string_view moment = argv[3];
  const bool logging = std::string_view(argv[4]) == "on";
  const std::chrono::milliseconds delay(std::strtol(argv[5], nullptr, 10));

  const auto watcher = std::make_shared<Watcher>();
  const auto sdk = OrvTzSdk::shared();
  sdk->setSdkDelegate(watcher);
  OrvTzConfig config(logging, signature);
  config.host = host;
  bool reached = sdk->initSdk(config);
  if (reached && moment != "initialised") {
    const auto view = ui::View::make({0, 0, 180, 320});
    sdk->startRTC("exit-project", view);
    if (moment == "joining") {
      reached = runUntil([&] { return watcher->state >= 3 || watcher->failed; }) && !watcher->failed;
    } else {
      reached = runUntil([&] { return watcher->state >= 4 || watcher->failed; }) && !watcher->failed;
      // The first read shows what is there; a later one that sees something new, a picture.
      ViewPictureReader reader;
      reader.read(*view);
      reached = reached && runUntil([&] { return reader.read(*view); });
      if (moment == "destroyed") sdk->destory();
    }
  }
  runFor(delay);
  std::printf("exiting %lld\n", static_cast<long long>(monotonicNanoseconds()));
  std::fflush(stdout);
  return reached ? 0 : 3;
}
