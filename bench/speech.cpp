// Audio pacing and overhead of the cloud recogniser: 60 s of a WAV file (44.1 kHz stereo, so
// the conversion is paid too) played as the microphone and streamed over TLS to the stand-in's
// speech side, which timestamps every frame as it arrives.
//
// Counters of BM_Stream60s: frames per second received, the spacing of consecutive frames as
// the stand-in received them (goal: 40 ms, within +-5 ms at the 99th percentile), how far the
// sound ever ran ahead of real time, and the CPU the recogniser's threads (its queue, the WAV
// source, the network thread) spent per second of sound; the main thread's share is the
// benchmark's own 20 ms polling of the main queue and is shown apart. BM_Pacing60s: the same
// sound through the sending side alone (source, framing, pacing), spacing taken as each frame
// is handed to the connection, without TLS, network thread or receiver in between.
// BM_ConvertWav60s: converting such a file to 16 kHz mono, which a WAV recording pays once at
// its start.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "platform/audio/SpeechPcm.h"
#include "platform/audio/WavAudio.h"
#include "platform/audio/WavFileSource.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/SystemClock.h"
#include "platform/net/TlsTrust.h"
#include "platform/speech/AudioStreamer.h"
#include "platform/speech/CloudRecognizer.h"
#include "tools/mock-service/MockService.h"

namespace {

using namespace tzsdk;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kSeconds = 60;
constexpr int kRate = 44100;

std::string le16(std::uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
std::string le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// A sweep between 200 and 800 Hz, stereo, 16-bit.
std::string sweepWav(int seconds) {
  const std::size_t frames = static_cast<std::size_t>(seconds) * kRate;
  std::string data;
  data.reserve(frames * 4);
  double phase = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    phase += 2 * std::numbers::pi * (500 + 300 * std::sin(t)) / kRate;
    const auto sample =
        static_cast<std::uint32_t>(static_cast<std::int16_t>(std::lround(12000 * std::sin(phase))));
    data += le16(sample) + le16(sample);
  }
  const std::string format = le16(1) + le16(2) + le32(kRate) + le32(kRate * 4) + le16(4) + le16(16);
  const std::string chunks =
      "fmt " + le32(16) + format + "data" + le32(static_cast<std::uint32_t>(data.size())) + data;
  return "RIFF" + le32(static_cast<std::uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

const std::string& sweepFile() {
  static const std::string path = [] {
    const auto file = std::filesystem::temp_directory_path() / "tzsdk-bench-speech.wav";
    std::ofstream(file, std::ios::binary) << sweepWav(kSeconds);
    return file.string();
  }();
  return path;
}

// CPU seconds of this process's threads, by thread name ("main" for the program's own thread,
// whose name unnamed threads share): the scheduler's own count of the time each ran
// (schedstat, in nanoseconds), not the tick samples of "stat", which overcount threads that
// wake on timers.
std::map<std::string, double> threadCpuSeconds() {
  std::map<std::string, double> total;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return total;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string base = std::string("/proc/self/task/") + entry->d_name;
    std::string name;
    std::getline(std::ifstream(base + "/comm"), name);
    if (std::string(entry->d_name) == std::to_string(getpid())) name = "main";
    unsigned long long ranNanoseconds = 0;
    if (std::ifstream(base + "/schedstat") >> ranNanoseconds)
      total[name] += static_cast<double>(ranNanoseconds) / 1e9;
  }
  closedir(dir);
  return total;
}

// Spacing statistics of consecutive times, in milliseconds.
void countSpacing(benchmark::State& state, const std::vector<dispatch::TimePoint>& times) {
  std::vector<double> spacing;
  for (std::size_t k = 1; k < times.size(); ++k) {
    spacing.push_back(std::chrono::duration<double, std::milli>(times[k] - times[k - 1]).count());
  }
  std::vector<double> deviation;
  for (const double s : spacing) deviation.push_back(std::abs(s - 40.0));
  std::sort(deviation.begin(), deviation.end());
  std::sort(spacing.begin(), spacing.end());
  const auto at = [](const std::vector<double>& v, double q) {
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
  };
  const double span = std::chrono::duration<double>(times.back() - times.front()).count();
  state.counters["frames/s"] = static_cast<double>(times.size() - 1) / span;
  state.counters["spacing p1 ms"] = at(spacing, 0.01);
  state.counters["spacing p50 ms"] = at(spacing, 0.50);
  state.counters["spacing p99 ms"] = at(spacing, 0.99);
  state.counters["|spacing-40| p99 ms"] = at(deviation, 0.99);
  state.counters["|spacing-40| max ms"] = deviation.back();
}

class Listener final : public speech::RealTimeRecognizerDelegate {
 public:
  void onRecordingStopped(speech::RealTimeRecognizer&) override { stopped = true; }
  bool stopped = false;
};

void BM_Stream60s(benchmark::State& state) {
  auto service = mock::MockService::start();
  if (!service) return state.SkipWithError(service.error().c_str());
  ::setenv(net::TlsTrust::kCaFileVariable, (*service)->caFile().c_str(), 1);
  mock::SpeechScript script;
  script.sentenceAfterBytes = static_cast<std::size_t>(-1);
  (*service)->setSpeechScript(script);
  const auto& credentials = (*service)->speechCredentials();
  auto& queue = dispatch::MainQueue::shared();
  const std::string file = sweepFile();
  // The client's threads: the main queue (the program's own thread), the recogniser's queue,
  // the WAV source and the network thread.
  const std::pair<const char*, const char*> clientThreads[] = {
      {"recogniser", "tzsdk.speech"}, {"source", "tzsdk.wavfile"}, {"network", "tzsdk.network"}};

  for (auto _ : state) {
    (*service)->clearRecords();
    speech::CloudRecognizerOptions options;
    options.host = (*service)->host();
    options.makeSource = [file] { return std::make_unique<audio::WavFileSource>(file); };
    const auto recognizer = speech::CloudRecognizer::make(
        {credentials.appId, credentials.secretId, credentials.secretKey, 0}, options);
    const auto listener = std::make_shared<Listener>();
    recognizer->setDelegate(listener);

    const auto cpuBefore = threadCpuSeconds();
    const auto started = Clock::now();
    recognizer->start();
    queue.runUntil([&] { return Clock::now() - started >= std::chrono::seconds(kSeconds); }, 90s);
    const auto cpuAfter = threadCpuSeconds();  // before the source's thread ends
    recognizer->stop();
    queue.runUntil([&] { return listener->stopped; }, 30s);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());

    const auto sessions = (*service)->speechSessions();
    if (sessions.size() != 1 || sessions[0].frames.size() < 100)
      return state.SkipWithError("no stream arrived");
    const auto& frames = sessions[0].frames;
    // The sound recorded while the connection opened is not part of the steady stream:
    // measure from the 10th frame to the last one of the 60 s.
    std::vector<dispatch::TimePoint> times;
    for (std::size_t k = 9; k < frames.size(); ++k) times.push_back(frames[k].receivedAt);
    countSpacing(state, times);
    state.counters["frames"] = static_cast<double>(frames.size());
    state.counters["lead max ms"] =
        std::chrono::duration<double, std::milli>(sessions[0].maxLeadOverRealTime()).count();
    double cpu = 0;
    for (const auto& [label, thread] : clientThreads) {
      const double spent = cpuAfter.contains(thread)
                               ? cpuAfter.at(thread) - (cpuBefore.contains(thread) ? cpuBefore.at(thread) : 0)
                               : 0;
      cpu += spent;
      state.counters[std::string("cpu ms/s ") + label] = spent * 1000 / kSeconds;
    }
    state.counters["cpu ms per s of sound"] = cpu * 1000 / kSeconds;
    state.counters["cpu ms/s main (polling)"] =
        (cpuAfter.at("main") - cpuBefore.at("main")) * 1000 / kSeconds;
  }
}
BENCHMARK(BM_Stream60s)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Pacing60s(benchmark::State& state) {
  const std::string file = sweepFile();
  for (auto _ : state) {
    const auto clock = dispatch::SystemClock::shared();
    const auto worker = std::make_shared<dispatch::SerialQueue>("tzsdk.speech", clock);
    std::mutex mutex;
    std::vector<dispatch::TimePoint> times;
    bool ended = false;
    std::condition_variable cv;
    const auto streamer = speech::AudioStreamer::make(
        worker, clock, [file] { return std::make_unique<audio::WavFileSource>(file); }, {});
    streamer->start();
    streamer->allowSending({[&](std::vector<std::uint8_t>) {
                              std::lock_guard lock(mutex);
                              times.push_back(clock->now());
                            },
                            [&] {
                              std::lock_guard lock(mutex);
                              ended = true;
                              cv.notify_all();
                            }});
    const auto started = Clock::now();
    {
      std::unique_lock lock(mutex);
      cv.wait_until(lock, started + std::chrono::seconds(kSeconds), [&] { return ended; });
    }
    streamer->finish();
    {
      std::unique_lock lock(mutex);
      cv.wait_for(lock, 10s, [&] { return ended; });
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
    std::lock_guard lock(mutex);
    if (times.size() < 100) return state.SkipWithError("no frames");
    countSpacing(state, times);
    state.counters["frames"] = static_cast<double>(times.size());
  }
}
BENCHMARK(BM_Pacing60s)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ConvertWav60s(benchmark::State& state) {
  const std::string bytes = sweepWav(kSeconds);
  const auto audio = audio::WavAudio::parse(bytes);
  if (!audio) return state.SkipWithError("the WAV does not parse");
  for (auto _ : state) {
    auto pcm = audio::SpeechPcm::fromWav(*audio);
    benchmark::DoNotOptimize(pcm.data());
  }
  state.counters["s of sound per s"] =
      benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ConvertWav60s)->Unit(benchmark::kMillisecond);

}  // namespace
