// From startRTC to tzSdkOnPlayStream against the in-process stand-in service and a simulated
// conference, beside the same exchanges made directly with the network layer: the two HTTPS
// requests, the chat channel's TLS upgrade (a third HTTPS request) and one chat round trip.
#include <chrono>
#include <cstdlib>
#include <memory>

#include <benchmark/benchmark.h>
#include <tzsdk/Cons.h>
#include <tzsdk/OrvTzSdk.h>

#include "platform/dispatch/MainQueue.h"
#include "platform/net/HttpSession.h"
#include "platform/net/TlsTrust.h"
#include "platform/net/WebSocket.h"
#include "platform/net/WebSocketDelegate.h"
#include "platform/owt/ConferenceClientFactory.h"
#include "platform/owt/simulated/SimulatedConference.h"
#include "platform/owt/simulated/SimulatedConferenceClient.h"
#include "platform/owt/simulated/SimulatedConferenceRegistry.h"
#include "platform/owt/simulated/SimulatedVideoSource.h"
#include "support/BenchSupport.h"
#include "tools/mock-service/MockService.h"

namespace {

using tzsdk::dispatch::MainQueue;
using Clock = std::chrono::steady_clock;

struct Local {
  std::unique_ptr<tzsdk::mock::MockService> service;
  std::shared_ptr<tzsdk::owt::SimulatedVideoSource> camera;
  std::shared_ptr<tzsdk::owt::SimulatedConference> conference;
};

// Builds everything once, on the first call, through a function-local static, so both benchmarks
// find the same service and conference, and the factory is already installed before either calls
// startRTC.
Local& local() {
  static Local l = [] {
    Local made;
    auto started = tzsdk::mock::MockService::start();
    made.service = std::move(started).value();
    ::setenv(tzsdk::net::TlsTrust::kCaFileVariable, made.service->caFile().c_str(), 1);
    // The chat script gives the stream id and token that "rtc_open_info" will hand over. The
    // stream is added under that id and the conference is registered under that token, so a join
    // with the handed-over token finds this conference and the stream it looks for.
    const auto script = made.service->chatScript();
    // 180 × 320 matches the host view that BM_StartRtcToPlayStream makes.
    made.camera = tzsdk::owt::SimulatedVideoSource::make({.width = 180, .height = 320, .frameRate = 0, .clock = nullptr});
    made.conference = tzsdk::owt::SimulatedConference::make();
    made.conference->addStream(tzsdk::owt::SimulatedStream::withVideo(script.channelDetail.owtStreamId, made.camera));
    tzsdk::owt::SimulatedConferenceRegistry::add(script.channelDetail.token, made.conference);
    // The conference back end joins the simulated conference rather than a server.
    tzsdk::owt::ConferenceClientFactory::install([](const tzsdk::owt::ConferenceClientConfiguration& configuration)
                                                     -> std::shared_ptr<tzsdk::owt::ConferenceClient> {
      // From here on, every conference client the library asks the factory for is a simulated one
      // joined through the registry, so no conference server is contacted.
      return tzsdk::owt::SimulatedConferenceClient::make(configuration);
    });
    return made;
  }();
  return l;
}

using tzsdk::bench::PlayWatcher;

// Each iteration is a whole session. The clock starts after initSdk, so the measured time runs
// from startRTC to the delegate's playing flag only. The same watcher is reused, so its flag is
// reset before each start.
void BM_StartRtcToPlayStream(benchmark::State& state) {
  auto& l = local();
  auto watcher = std::make_shared<PlayWatcher>();
  for (auto _ : state) {
    auto sdk = tzsdk::OrvTzSdk::shared();
    sdk->setSdkDelegate(watcher);
    tzsdk::OrvTzConfig config(false, l.service->signature());
    config.host = l.service->host();
    sdk->initSdk(config);
    const auto host = tzsdk::ui::View::make({0, 0, 180, 320});
    watcher->playing = false;
    const auto start = Clock::now();
    sdk->startRTC("bench-project", host);
    // A false return means the wait ended without play. The benchmark is marked skipped and the
    // loop stops.
    if (!MainQueue::shared().runUntil([&] { return watcher->playing; })) {
      state.SkipWithError("the stream never played");
      break;
    }
    // Iteration time is in seconds, as SetIterationTime expects; 0.25 s is reported as 250 under
    // the millisecond unit.
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    sdk->destory();
    MainQueue::shared().runUntil([&] { return l.service->openChatConnections() == 0; });
  }
}
BENCHMARK(BM_StartRtcToPlayStream)->UseManualTime()->Unit(benchmark::kMillisecond);

// Any text frame counts as the answer; its type is not inspected.
class ChatRoundTrip final : public tzsdk::net::WebSocketDelegate {
 public:
  bool connected = false;
  bool answered = false;
  bool ended = false;
  void didReceive(const tzsdk::net::WebSocketEvent& event, tzsdk::net::WebSocket&) override {
    using Kind = tzsdk::net::WebSocketEvent::Kind;
    if (event.kind == Kind::connected) connected = true;
    if (event.kind == Kind::text) answered = true;
    if (event.kind == Kind::disconnected || event.kind == Kind::error || event.kind == Kind::cancelled) ended = true;
  }
};

// Measures the same path by hand: two HTTPS requests, the chat upgrade, one "rtc_open" and its
// first text reply. The clock stops before disconnect, so teardown is left out.
void BM_SameExchangesWithTheNetworkLayer(benchmark::State& state) {
  auto& l = local();
  const std::string base = "https://" + l.service->host();
  const auto signature = l.service->signature();
  const std::vector<tzsdk::net::HeaderField> headers = {{"Content-Type", "application/json"},
                                                        {"signature", signature}};
  const auto& session = tzsdk::net::HttpSession::shared();
  for (auto _ : state) {
    const auto start = Clock::now();
    bool done = false;
    // Clears the flag before each request. The completion posts onto the main queue, so the flag
    // changes on the thread where runUntil checks it. The response itself is ignored.
    auto fetch = [&](tzsdk::net::HttpRequest request) {
      done = false;
      session->send(std::move(request), [&](auto) { MainQueue::shared().post([&] { done = true; }); });
      MainQueue::shared().runUntil([&] { return done; });
    };
    fetch({"GET", base + std::string(tzsdk::mock::MockService::kResourceListPath), headers, "", std::chrono::seconds(60)});
    fetch({"POST", base + std::string(tzsdk::mock::MockService::kSessionCreatePath), headers,
           R"({"resourceId":"mock-resource-1","virtualHumanId":"mock-company"})", std::chrono::seconds(60)});
    auto socket = tzsdk::net::WebSocket::make(
        {"wss://" + l.service->host() + std::string(tzsdk::mock::MockService::kChatPath) +
             "?sessionId=mock-session-1&scope=public",
         std::chrono::seconds(5),
         {{"Sec-WebSocket-Protocol", signature}}});
    // A fresh delegate per iteration keeps the flags from the previous socket out of this one.
    auto delegate = std::make_shared<ChatRoundTrip>();
    socket->setDelegate(delegate);
    socket->connect();
    MainQueue::shared().runUntil([&] { return delegate->connected; });
    socket->write(R"({"id":"x","type":"rtc_open","text":"bench-project"})");
    MainQueue::shared().runUntil([&] { return delegate->answered; });
    // The time is taken before disconnect, matching the facade benchmark, which stops at play.
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    socket->disconnect(1000);
    // Waits for the close, so the next iteration's socket never overlaps this one.
    MainQueue::shared().runUntil([&] { return delegate->ended; });
  }
}
BENCHMARK(BM_SameExchangesWithTheNetworkLayer)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
