#include "src/log/OrvLog.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <shared_mutex>

#include <spdlog/async_logger.h>
#include <spdlog/details/thread_pool.h>
#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/sinks/syslog_sink.h>

#include "platform/base/DiagnosticLog.h"
#include "platform/crypto/AesGcm.h"
#include "platform/crypto/OpenSslRuntime.h"
#include "src/Settings.h"
#include "src/log/OrvLogFormatter.h"
#include "src/log/OrvLogLocation.h"
#include "src/log/OrvLogSinkHub.h"

namespace tzsdk {
namespace {

constexpr std::size_t kQueueCapacity = 8192;
constexpr std::uint16_t kKeptFiles = 7;

// Starts a new file at midnight, so each file covers one day (86400 s), and keeps 7.
using SealedFileSink = spdlog::sinks::daily_file_sink_mt;

struct LogState {
  std::atomic<bool> enabled{false};
  std::mutex mutex;  // guards everything below
  std::shared_ptr<spdlog::details::thread_pool> pool;
  std::shared_ptr<OrvLogSinkHub> hub;
  std::shared_ptr<spdlog::async_logger> logger;
  spdlog::sink_ptr systemLog;
  std::vector<std::weak_ptr<SealedFileSink>> files;
  OrvLog::SinkFactories factories = OrvLog::defaultSinkFactories();

  // Held shared while the observer runs, exclusively to replace it: once a new one is set, the
  // old one is neither running nor called again (its owner may be gone).
  std::shared_mutex observerMutex;
  OrvLog::Observer observer;  // guarded by observerMutex
};

// Never destroyed: lines may still be submitted from other threads while the process exits.
LogState& state() {
  static LogState* const instance = new LogState();
  return *instance;
}

// Made as the library is loaded, so destroyed at exit after everything made later: the
// facade's shared instance, the application's statics and exit handlers. What they log while
// they go ("rtc deinit") is still sealed into the files; then sealing ends, so that no line
// from a thread still running meets an OpenSSL an application may have let tear down.
class ExitDrain {
 public:
  ExitDrain() { crypto::OpenSslRuntime::keepUntilExit(); }
  ~ExitDrain() {
    OrvLog::flush();
    LogState& s = state();
    std::shared_ptr<OrvLogSinkHub> hub;
    {
      std::lock_guard lock(s.mutex);
      hub = s.hub;
    }
    if (hub) hub->close();
  }
  ExitDrain(const ExitDrain&) = delete;
  ExitDrain& operator=(const ExitDrain&) = delete;
};

const ExitDrain exitDrain;

void ensureLogger(LogState& s) {
  if (s.logger) return;
  s.pool = std::make_shared<spdlog::details::thread_pool>(kQueueCapacity, 1);
  s.hub = std::make_shared<OrvLogSinkHub>(s.pool);
  s.logger = std::make_shared<spdlog::async_logger>("TZSDK", s.hub, s.pool,
                                                    spdlog::async_overflow_policy::overrun_oldest);
  s.logger->set_level(spdlog::level::trace);  // no level filter
  s.logger->flush_on(spdlog::level::off);
}

void submit(const spdlog::source_loc& where, spdlog::level::level_enum level, OrvLogLevel kind,
            std::string_view text) {
  LogState& s = state();
  if (!s.enabled.load(std::memory_order_relaxed)) return;
  std::shared_ptr<spdlog::async_logger> logger;
  {
    std::lock_guard lock(s.mutex);
    logger = s.logger;
  }
  {
    std::shared_lock lock(s.observerMutex);
    if (s.observer) s.observer(kind, text);
  }
  if (logger) logger->log(where, level, text);
}

}  // namespace

OrvLog::SinkFactories OrvLog::defaultSinkFactories() {
  SinkFactories factories;
  factories.systemLog = [] {
    auto sink = std::make_shared<spdlog::sinks::syslog_sink_mt>("TZSDK", LOG_PID, LOG_USER, false);
    sink->set_pattern("%v");
    return sink;
  };
  factories.file = []() -> spdlog::sink_ptr {
    const std::string key = Settings::logKey();
    if (key.size() != crypto::AesGcm::kKeySize) {
      std::fprintf(stderr,
                   "TZSDK: TZSDK_LOG_KEY must be exactly 16 bytes (it has %zu); "
                   "sealed log files are off\n",
                   key.size());
      return nullptr;
    }
    try {
      const std::filesystem::path dir = Settings::logDirectory();
      std::filesystem::create_directories(dir);
      auto sink = std::make_shared<SealedFileSink>((dir / "tzsdk.log").string(), 0, 0, false, kKeptFiles);
      sink->set_formatter(std::make_unique<OrvLogFormatter>(key));
      return sink;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "TZSDK: cannot open the log directory: %s; sealed log files are off\n",
                   e.what());
      return nullptr;
    }
  };
  return factories;
}

void OrvLog::logEnable(bool enable) {
  LogState& s = state();
  s.enabled.store(enable);
  if (!enable) return;
  // The platform's lines (the speech recogniser's errors, for one) become lines of this log.
  DiagnosticLog::setSink([](DiagnosticLog::Level level, std::string_view text) {
    if (level == DiagnosticLog::Level::warning) {
      OrvLog::w(text);
    } else {
      OrvLog::i(text);
    }
  });
  std::lock_guard lock(s.mutex);
  ensureLogger(s);
  if (!s.systemLog) {
    s.systemLog = s.factories.systemLog ? s.factories.systemLog() : nullptr;
    if (s.systemLog) s.hub->add_sink(s.systemLog);
  }
  if (auto file = s.factories.file ? s.factories.file() : nullptr) {
    if (auto sealed = std::dynamic_pointer_cast<SealedFileSink>(file)) s.files.push_back(sealed);
    s.hub->add_sink(std::move(file));
  }
}

bool OrvLog::enable() { return state().enabled.load(); }

void OrvLog::i(std::string_view text) {
  submit(OrvLogLocation::info(), spdlog::level::info, OrvLogLevel::info, text);
}

void OrvLog::v(std::string_view text) {
  submit(OrvLogLocation::verbose(), spdlog::level::debug, OrvLogLevel::verbose, text);
}

void OrvLog::w(std::string_view text) {
  submit(OrvLogLocation::warning(), spdlog::level::warn, OrvLogLevel::warning, text);
}

void OrvLog::flush() {
  LogState& s = state();
  std::shared_ptr<spdlog::async_logger> logger;
  std::shared_ptr<OrvLogSinkHub> hub;
  {
    std::lock_guard lock(s.mutex);
    logger = s.logger;
    hub = s.hub;
  }
  if (!logger) return;
  const auto before = hub->flushCount();
  logger->flush();
  hub->waitForFlushAfter(before, std::chrono::seconds(5));
}

std::vector<std::string> OrvLog::currentLogFiles() {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  std::vector<std::string> files;
  for (const auto& weak : s.files) {
    if (const auto sink = weak.lock()) files.push_back(sink->filename());
  }
  return files;
}

std::size_t OrvLog::droppedLineCount() {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  return s.hub ? s.hub->droppedLines() : 0;
}

void OrvLog::setObserver(Observer observer) {
  LogState& s = state();
  std::unique_lock lock(s.observerMutex);
  std::swap(s.observer, observer);
  // The replaced observer ends here, under the lock, where no line can reach it.
  observer = nullptr;
}

void OrvLog::setSinkFactories(SinkFactories factories) {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  s.factories = std::move(factories);
}

void OrvLog::resetForTesting() {
  flush();
  LogState& s = state();
  s.enabled.store(false);
  setObserver(nullptr);
  std::lock_guard lock(s.mutex);
  if (s.hub) s.hub->set_sinks({});
  s.systemLog.reset();
  s.files.clear();
  s.factories = defaultSinkFactories();
}

}  // namespace tzsdk
