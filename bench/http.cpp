// 500 sequential small requests to the local stand-in service over HTTPS through ORVTHttp,
// beside curl fetching the same 500 URLs in one invocation (one reused connection), in the
// same run. Each ORVTHttp round uses a fresh session, so both sides pay for one TLS handshake.
//
// Counters of BM_Curl500: "ORVTHttp/curl" compares with curl's whole invocation (process start
// included), "ORVTHttp/curl transfers" with the sum of curl's own per-transfer times.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

#include <tzsdk/Cons.h>

#include "platform/dispatch/MainQueue.h"
#include "platform/net/TlsTrust.h"
#include "src/http/ORVTHttp.h"
#include "tools/mock-service/MockService.h"

namespace {

using namespace tzsdk;
using Clock = std::chrono::steady_clock;

// The same count sizes the curl configuration's URL list and the ORVTHttp chain, so both sides
// make the same number of requests.
constexpr int kRequests = 500;

// Gives distinct ids "bench-0" to "bench-499". Both sides use them, so their URLs match one for
// one.
std::string projectId(int i) { return "bench-" + std::to_string(i); }

// Created once on the first get() and shared by both benchmarks. It also carries the ORVTHttp
// result over to BM_Curl500.
class Setup {
 public:
  static Setup& get() {
    static Setup setup;
    return setup;
  }

  mock::MockService& mock() { return *mock_; }
  const std::string& curlConfig() const { return curlConfig_; }
  const std::string& curlTimes() const { return curlTimes_; }

  // Stays 0 until BM_ORVTHttp500 has run. BM_Curl500 adds its ratio counters only when this is
  // above 0.
  double orvMillis = 0;  // mean of the ORVTHttp rounds

 private:
  Setup() {
    auto started = mock::MockService::start();
    if (!started) {
      std::cerr << "mock service: " << started.error() << "\n";
      std::exit(1);
    }
    mock_ = std::move(*started);
    ::setenv(net::TlsTrust::kCaFileVariable, mock_->caFile().c_str(), 1);
    Cons::setHOST(mock_->host());
    Cons::setSignature(mock_->signature());

    const auto dir = std::filesystem::temp_directory_path();
    curlConfig_ = (dir / "tzsdk-bench-curl.conf").string();
    curlTimes_ = (dir / "tzsdk-bench-curl.times").string();
    // The stream closes when the constructor returns, so the file is complete before any curl run.
    // The write-out line makes curl print each transfer's total time, in seconds, on its own line.
    std::ofstream config(curlConfig_);
    config << "silent\nshow-error\ncacert = \"" << mock_->caFile() << "\"\n"
           << "header = \"Content-Type: application/json\"\n"
           << "header = \"signature: " << mock_->signature() << "\"\n"
           << "header = \"sdk_version: 0.0.1\"\n"
           << "header = \"timestamp: 1700000000\"\n"
           << "write-out = \"%{time_total}\\n\"\n";
    // One url and output pair per request. Each body is discarded to /dev/null, so stdout holds
    // only the times.
    for (int i = 0; i < kRequests; ++i) {
      config << "url = \"https://" << mock_->host() << "/openapi/talk/rtc/config?projectId=" << projectId(i)
             << "\"\noutput = \"/dev/null\"\n";
    }
  }

  std::unique_ptr<mock::MockService> mock_;
  std::string curlConfig_;
  std::string curlTimes_;
};

void BM_ORVTHttp500(benchmark::State& state) {
  auto& setup = Setup::get();
  auto& http = ORVTHttp::shared();
  auto& queue = dispatch::MainQueue::shared();
  double total = 0;
  int failures = 0;
  for (auto _ : state) {
    setup.mock().clearRecords();
    http.session = std::make_shared<net::HttpSession>();  // one new connection per round, like curl
    int done = 0;
    const auto started = Clock::now();
    // Each request is started only from the previous one's completion, success or error, so the
    // 500 run strictly one after another. Request 499's callback calls next(500), which returns.
    std::function<void(int)> next = [&](int i) {
      if (i == kRequests) return;
      http.queryConfig(
          projectId(i),
          [&, i](OrvBaseResponse<OrvRtcConfig>) {
            ++done;
            next(i + 1);
          },
          [&, i](ResError) {
            ++done;
            ++failures;
            next(i + 1);
          });
    };
    next(0);
    // The wait is capped at 60 s. The elapsed time is recorded however many requests completed.
    queue.runUntil([&] { return done == kRequests; }, std::chrono::seconds(60));
    const std::chrono::duration<double> elapsed = Clock::now() - started;
    state.SetIterationTime(elapsed.count());
    total += elapsed.count() * 1000;
  }
  setup.orvMillis = total / static_cast<double>(state.iterations());
  state.counters["failures"] = failures;
  // For example, 20 rounds totalling 4000 ms give orvMillis 200, and 200 × 1000 / 500 = 400 µs per
  // request.
  state.counters["per request us"] = setup.orvMillis * 1000 / kRequests;
}
BENCHMARK(BM_ORVTHttp500)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Curl500(benchmark::State& state) {
  auto& setup = Setup::get();
  double total = 0;
  double transfers = 0;
  for (auto _ : state) {
    setup.mock().clearRecords();
    // curl's stdout, the per-transfer times, overwrites the times file on each round.
    const auto command = "curl -K '" + setup.curlConfig() + "' > '" + setup.curlTimes() + "'";
    const auto started = Clock::now();
    const int status = std::system(command.c_str());
    const std::chrono::duration<double> elapsed = Clock::now() - started;
    if (status != 0) state.SkipWithError("curl failed");
    state.SetIterationTime(elapsed.count());
    total += elapsed.count() * 1000;
    std::ifstream times(setup.curlTimes());
    // Every time is read, converted to milliseconds and summed across all rounds.
    for (double t = 0; times >> t;) transfers += t * 1000;
  }
  const auto rounds = static_cast<double>(state.iterations());
  state.counters["transfers ms"] = transfers / rounds;
  if (setup.orvMillis > 0) {
    // Above 1 means ORVTHttp was slower. For example, 200 ms against a curl mean of 100 ms gives
    // 2.
    state.counters["ORVTHttp/curl"] = setup.orvMillis / (total / rounds);
    state.counters["ORVTHttp/curl transfers"] = setup.orvMillis / (transfers / rounds);
  }
}
BENCHMARK(BM_Curl500)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
