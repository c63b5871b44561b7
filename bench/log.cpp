// The cost of logging as the caller sees it, and the sealing throughput of the file sink.
#include <cstdlib>
#include <filesystem>

#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/null_sink.h>

#include "platform/crypto/AesGcm.h"
#include "src/log/OrvLog.h"
#include "src/log/OrvLogFormatter.h"
#include "src/log/OrvLogLocation.h"

namespace {

const std::string kText = "send messge 你好，世界， type answer， id 3F2504E0-4F89-11D3-9A0C-0305E82C3301";

void enableBothSinks() {
  static const bool once = [] {
    const auto dir = std::filesystem::temp_directory_path() / "tzsdk-bench-log";
    setenv("TZSDK_LOG_DIR", dir.c_str(), 1);
    tzsdk::OrvLog::logEnable(true);
    return true;
  }();
  (void)once;
}

// One OrvLog.i call with the system-log and sealed file sinks registered: what the caller pays.
void BM_OrvLogInfoCall(benchmark::State& state) {
  enableBothSinks();
  for (auto _ : state) tzsdk::OrvLog::i(kText);
  tzsdk::OrvLog::flush();
}
BENCHMARK(BM_OrvLogInfoCall);

// A bare spdlog async call into a null sink, same queue size and overflow policy.
void BM_BareSpdlogAsyncCall(benchmark::State& state) {
  static auto pool = std::make_shared<spdlog::details::thread_pool>(8192, 1);
  static auto logger = std::make_shared<spdlog::async_logger>(
      "bare", std::make_shared<spdlog::sinks::null_sink_mt>(), pool,
      spdlog::async_overflow_policy::overrun_oldest);
  for (auto _ : state) logger->log(tzsdk::OrvLogLocation::info(), spdlog::level::info, kText);
}
BENCHMARK(BM_BareSpdlogAsyncCall);

// The file sink's work per line: plain line, AES-128-GCM with a fresh nonce, Base64.
void BM_SealedLines(benchmark::State& state) {
  tzsdk::OrvLogFormatter formatter("0123456789abcdef");
  const spdlog::details::log_msg msg(tzsdk::OrvLogLocation::info(), "TZSDK", spdlog::level::info,
                                     kText);
  spdlog::memory_buf_t out;
  for (auto _ : state) {
    out.clear();
    formatter.format(msg, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SealedLines);

// Raw AES-128-GCM sealing of a line of the same length, nothing else.
void BM_RawAesGcmSeal(benchmark::State& state) {
  const std::string line = "2024-05-01 08:00:00 +0000 [OrvLog:35] " + kText;
  for (auto _ : state) {
    auto sealed = tzsdk::crypto::AesGcm::seal("0123456789abcdef", line);
    benchmark::DoNotOptimize(sealed);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawAesGcmSeal);

}  // namespace
