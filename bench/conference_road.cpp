// From startRTC to the first presented frame over real WebRTC on loopback, against the
// in-process stand-in service with its conference server (the figure, 180 × 320 with its
// mask, sent by the sending role of the peer connection), beside the same exchanges made with
// the layers directly, without the facade: the two HTTPS requests, the chat channel's upgrade
// and "rtc_open" answered by "rtc_open_info", then the networked conference client's join and
// subscription, with the same renderer drawing into a view until its first presented frame.
//
// Each iteration is a whole session; the counters split it (milliseconds from the start):
// "play" when the stream is handed over (tzSdkOnPlayStream, or the subscription's success),
// "info" when "rtc_open_info" arrived and "joined" when the join succeeded (direct road only).
// The first session of the process is measured on its own (BM_FirstSessionOfTheProcess), as
// an application meets it: initSdk at launch, startRTC about a second later; the others run
// after it. BM_ExitOfTheProcess times an application's exit (from its return from main to
// its end) at a moment of a session, against the same stand-in.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <tzsdk/Cons.h>
#include <tzsdk/OrvTzSdk.h>

#include "platform/dispatch/MainQueue.h"
#include "platform/gpu/RenderView.h"
#include "platform/net/HttpSession.h"
#include "platform/net/TlsTrust.h"
#include "platform/net/WebSocket.h"
#include "platform/net/WebSocketDelegate.h"
#include "platform/owt/network/NetworkConferenceClient.h"
#include "platform/webrtc/PeerConnection.h"
#include "src/render/OrvOwtRender.h"
#include "src/rtc/OrvOwtRtc.h"
#include "support/BenchSupport.h"
#include "tools/mock-service/MockService.h"

namespace {

using namespace tzsdk;
using bench::millisecondsSince;
using bench::PlayWatcher;
using bench::presented;
using bench::renderViewIn;
using bench::renderViewOf;
using dispatch::MainQueue;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 180;
constexpr int kHeight = 320;

mock::MockService& service() {
  static const std::unique_ptr<mock::MockService> service = [] {
    // No sound on a benchmark machine.
    ::setenv("TZSDK_AUDIO_OUTPUT", "none", 1);
    mock::MockService::Options options;
    options.conference = true;
    options.figure = mock::FigureMedia::Options{kWidth, kHeight, 25};
    auto started = mock::MockService::start(options);
    if (!started) {
      std::cerr << "mock service: " << started.error() << "\n";
      std::exit(1);
    }
    ::setenv(net::TlsTrust::kCaFileVariable, (*started)->caFile().c_str(), 1);
    return std::move(*started);
  }();
  return *service;
}

// What the conference back end asks for: Opus then PCMU, H.264.
owt::ConferenceSubscribeOptions subscription() {
  owt::ConferenceAudioSubscriptionConstraints audio;
  audio.codecs = {{owt::AudioCodec::opus, 0, 0}, {owt::AudioCodec::pcmu, 0, 0}};
  owt::ConferenceVideoSubscriptionConstraints video;
  video.codecs = {{owt::VideoCodec::h264, ""}};
  return owt::ConferenceSubscribeOptions(audio, video);
}

// Between sessions: every connection of the last one is gone on both sides.
bool everythingEnded() {
  return MainQueue::shared().runUntil([] {
    return service().openChatConnections() == 0 && service().conference().openConnections() == 0 &&
           service().figure()->sendingCount() == 0 && webrtc::PeerConnection::liveMediaObjects() == 0;
  });
}

// One session from startRTC to its first presented frame; false when it failed.
bool sessionToFirstFrame(benchmark::State& state, const std::shared_ptr<PlayWatcher>& watcher,
                         std::chrono::milliseconds launch, double& play) {
  auto& mock = service();
  const auto sdk = OrvTzSdk::shared();
  sdk->setSdkDelegate(watcher);
  OrvTzConfig config(false, mock.signature());
  config.host = mock.host();
  sdk->initSdk(config);
  if (launch.count() > 0) {
    // An application initialises the library as it starts and begins a session later.
    const auto until = Clock::now() + launch;
    MainQueue::shared().runUntil([&] { return Clock::now() >= until; }, launch + std::chrono::seconds(1));
  }
  const auto host = ui::View::make({0, 0, kWidth, kHeight});
  host->setBackgroundColor(ui::Color::clear());
  watcher->playing = false;
  std::optional<double> playedAt;
  const auto start = Clock::now();
  sdk->startRTC("bench-project", host);
  const bool shown = MainQueue::shared().runUntil([&] {
    if (watcher->playing && !playedAt) playedAt = millisecondsSince(start);
    return presented(renderViewIn(*host));
  });
  if (!shown) {
    state.SkipWithError("no frame was presented");
    return false;
  }
  state.SetIterationTime(millisecondsSince(start) / 1000);
  play += playedAt.value_or(0);
  sdk->destory();
  if (!everythingEnded()) {
    state.SkipWithError("the session did not end");
    return false;
  }
  return true;
}

void BM_FirstSessionOfTheProcess(benchmark::State& state) {
  service();
  const auto watcher = std::make_shared<PlayWatcher>();
  double play = 0;
  for (auto _ : state) {
    if (!sessionToFirstFrame(state, watcher, std::chrono::seconds(1), play)) break;
  }
  state.counters["play"] = benchmark::Counter(play, benchmark::Counter::kAvgIterations);
}
// The process's first session finds what the media engine made ready since initSdk (the
// DTLS certificate, the plugins); the renderer's first GL work is still its own. Meaningful
// only as the first benchmark of its process (the default order; keep it first in a filter).
BENCHMARK(BM_FirstSessionOfTheProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StartRtcToFirstPresentedFrame(benchmark::State& state) {
  const auto watcher = std::make_shared<PlayWatcher>();
  double play = 0;
  for (auto _ : state) {
    if (!sessionToFirstFrame(state, watcher, std::chrono::milliseconds(0), play)) break;
  }
  state.counters["play"] = benchmark::Counter(play, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StartRtcToFirstPresentedFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The chat channel until "rtc_open_info" hands over the conference's token and stream.
class ChatChannel final : public net::WebSocketDelegate {
 public:
  bool connected = false;
  bool ended = false;
  std::optional<nlohmann::json> channelDetail;
  void didReceive(const net::WebSocketEvent& event, net::WebSocket&) override {
    using Kind = net::WebSocketEvent::Kind;
    if (event.kind == Kind::connected) connected = true;
    if (event.kind == Kind::text) {
      const auto message = nlohmann::json::parse(event.text, nullptr, false);
      if (message.is_object() && message.value("type", "") == "rtc_open_info") {
        channelDetail = message.value("channelDetailResponse", nlohmann::json());
      }
    }
    if (event.kind == Kind::disconnected || event.kind == Kind::error || event.kind == Kind::cancelled) ended = true;
  }
};

void BM_SameExchangesWithTheLayers(benchmark::State& state) {
  auto& mock = service();
  auto& queue = MainQueue::shared();
  const std::string base = "https://" + mock.host();
  const auto signature = mock.signature();
  const std::vector<net::HeaderField> headers = {{"Content-Type", "application/json"}, {"signature", signature}};
  const auto& session = net::HttpSession::shared();
  double info = 0;
  double joined = 0;
  double play = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    bool done = false;
    const auto fetch = [&](net::HttpRequest request) {
      done = false;
      session->send(std::move(request), [&](auto) { queue.post([&] { done = true; }); });
      return queue.runUntil([&] { return done; });
    };
    fetch({"GET", base + std::string(mock::MockService::kResourceListPath), headers, "", std::chrono::seconds(60)});
    fetch({"POST", base + std::string(mock::MockService::kSessionCreatePath), headers,
           R"({"resourceId":"mock-resource-1","virtualHumanId":"mock-company"})", std::chrono::seconds(60)});
    const auto socket = net::WebSocket::make({"wss://" + mock.host() + std::string(mock::MockService::kChatPath) +
                                                  "?sessionId=mock-session-1&scope=public",
                                              std::chrono::seconds(5),
                                              {{"Sec-WebSocket-Protocol", signature}}});
    const auto chat = std::make_shared<ChatChannel>();
    socket->setDelegate(chat);
    socket->connect();
    queue.runUntil([&] { return chat->connected; });
    socket->write(R"({"id":"x","type":"rtc_open","text":"bench-project"})");
    if (!queue.runUntil([&] { return chat->channelDetail.has_value(); })) {
      state.SkipWithError("no rtc_open_info");
      break;
    }
    info += millisecondsSince(start);

    // The conference, as the conference back end makes its client and subscribes.
    const auto client = owt::network::NetworkConferenceClient::make(OrvOwtRtc::clientConfiguration());
    // The container as the facade places it in a host view of the figure's size.
    const auto container = ui::View::make({0, 0, kWidth, kHeight});
    container->setBackgroundColor(ui::Color::clear());
    const auto renderer = std::make_shared<OrvOwtRender>(container, true);
    std::optional<double> joinedAt;
    std::optional<double> subscribedAt;
    std::atomic<bool> failed = false;
    const auto streamId = chat->channelDetail->value("owtStreamId", "");
    client->join(
        chat->channelDetail->value("token", ""),
        [&, client = std::weak_ptr(client)](std::shared_ptr<owt::ConferenceInfo> joined) {
          queue.post([&, at = millisecondsSince(start)] { joinedAt = at; });
          for (const auto& stream : joined->remoteStreams) {
            if (stream->streamId() != streamId) continue;
            const auto subscribing = client.lock();
            if (!subscribing) return;
            subscribing->subscribe(
                stream, subscription(),
                [&, stream](std::shared_ptr<owt::ConferenceSubscription>) {
                  for (const auto& track : stream->mediaStream()->videoTracks()) track->addRenderer(renderer);
                  queue.post([&, at = millisecondsSince(start)] { subscribedAt = at; });
                },
                [&](const owt::ConferenceError&) { failed = true; });
          }
        },
        [&](const owt::ConferenceError&) { failed = true; });
    if (!queue.runUntil([&] { return failed || presented(renderViewOf(*container)); }) || failed) {
      state.SkipWithError("no frame was presented");
      break;
    }
    state.SetIterationTime(millisecondsSince(start) / 1000);
    joined += joinedAt.value_or(0);
    play += subscribedAt.value_or(0);

    bool left = false;
    client->leave([&] { queue.post([&] { left = true; }); }, [&](const owt::ConferenceError&) {
      queue.post([&] { left = true; });
    });
    queue.runUntil([&] { return left; });
    socket->disconnect(1000);
    queue.runUntil([&] { return chat->ended; });
    if (!everythingEnded()) {
      state.SkipWithError("the session did not end");
      break;
    }
  }
  state.counters["info"] = benchmark::Counter(info, benchmark::Counter::kAvgIterations);
  state.counters["joined"] = benchmark::Counter(joined, benchmark::Counter::kAvgIterations);
  state.counters["play"] = benchmark::Counter(play, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SameExchangesWithTheLayers)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

// An application's exit at `moment` of a session (see the exit tests' application): from its
// return from main to its end, the library's exit handlers included.
std::optional<double> exitMilliseconds(const char* moment) {
  auto& mock = service();
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  std::string program = TZSDK_EXIT_AT_A_MOMENT_PROGRAM;
  std::string host = mock.host();
  std::string signature = mock.signature();
  std::string momentText = moment;
  std::string logging = "off";
  std::string delay = "0";
  char* argv[] = {program.data(), host.data(), signature.data(), momentText.data(), logging.data(),
                  delay.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (spawned != 0) {
    close(pipeEnds[0]);
    return std::nullopt;
  }
  std::string output;
  char buffer[256];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(n));
  close(pipeEnds[0]);  // the output ends with the process
  int status = 0;
  waitpid(pid, &status, 0);
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const auto at = output.find("exiting ");
  if (at == std::string::npos || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  const double returned = std::stod(output.substr(at + 8)) / 1e6;
  return (static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6) - returned;
}

void BM_ExitOfTheProcess(benchmark::State& state, const char* moment) {
  ::setenv(net::TlsTrust::kCaFileVariable, service().caFile().c_str(), 1);
  double longest = 0;
  for (auto _ : state) {
    const auto milliseconds = exitMilliseconds(moment);
    if (!milliseconds) {
      state.SkipWithError("the application did not reach its moment or did not exit cleanly");
      break;
    }
    longest = std::max(longest, *milliseconds);
    state.SetIterationTime(*milliseconds / 1000);
  }
  state.counters["longest_ms"] = longest;
}
BENCHMARK_CAPTURE(BM_ExitOfTheProcess, whileTheEngineStarts, "initialised")
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_ExitOfTheProcess, withALiveSession, "live")
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_ExitOfTheProcess, afterDestory, "destroyed")
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
