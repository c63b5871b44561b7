#include "src/log/OrvLogSinkHub.h"

#include <fmt/format.h>

#include "src/log/OrvLogLocation.h"

namespace tzsdk {

OrvLogSinkHub::OrvLogSinkHub(std::weak_ptr<spdlog::details::thread_pool> pool)
    : pool_(std::move(pool)) {}

void OrvLogSinkHub::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

void OrvLogSinkHub::sink_it_(const spdlog::details::log_msg& msg) {
  if (closed_) return;
  dist_sink::sink_it_(msg);
  reportDrops();
  // Every file sink hands its line to the file at once, in one piece. Sinks of later
  // switch-ons write the same day's file: had each kept lines in its own buffer, the chunks
  // they wrote out would cut into one another's lines and those lines would no longer open.
  dist_sink::flush_();
}

void OrvLogSinkHub::reportDrops() {
  const auto pool = pool_.lock();
  if (!pool || pool->queue_size() != 0) return;
  const std::size_t total = pool->overrun_counter();
  const std::size_t reported = reportedDrops_.load();
  if (total <= reported) return;
  reportedDrops_.store(total);
  const std::string text =
      fmt::format("log queue was full: {} lines were dropped", total - reported);
  const spdlog::details::log_msg notice(OrvLogLocation::warning(), "", spdlog::level::warn, text);
  dist_sink::sink_it_(notice);
}

void OrvLogSinkHub::flush_() {
  if (!closed_) {
    reportDrops();
    dist_sink::flush_();
  }
  {
    std::lock_guard lock(flushMutex_);
    flushes_.fetch_add(1);
  }
  flushed_.notify_all();
}

bool OrvLogSinkHub::waitForFlushAfter(std::uint64_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(flushMutex_);
  return flushed_.wait_for(lock, timeout, [&] { return flushes_.load() > count; });
}

}  // namespace tzsdk
