#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include <spdlog/async.h>
#include <spdlog/details/thread_pool.h>
#include <spdlog/sinks/dist_sink.h>

namespace tzsdk {

// The one sink of the library's async logger. It fans every line out to the registered sinks
// (system log, sealed files), reports lines the full queue had to drop once the queue has
// drained, writes every line through to the files at once, and lets a caller wait for a flush
// to get through.
class OrvLogSinkHub final : public spdlog::sinks::dist_sink<std::mutex> {
 public:
  explicit OrvLogSinkHub(std::weak_ptr<spdlog::details::thread_pool> pool);

  std::uint64_t flushCount() const { return flushes_.load(); }
  bool waitForFlushAfter(std::uint64_t count, std::chrono::milliseconds timeout);
  std::size_t droppedLines() const { return reportedDrops_.load(); }
  // From now on lines are dropped, never sealed; once this returns no line is being handled.
  // For the very end of the process, when what sealing needs may be gone.
  void close();

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  void reportDrops();

  std::weak_ptr<spdlog::details::thread_pool> pool_;
  std::atomic<std::size_t> reportedDrops_{0};
  std::atomic<std::uint64_t> flushes_{0};
  std::mutex flushMutex_;
  std::condition_variable flushed_;
  bool closed_ = false;  // guarded by the sink's own mutex
};

}  // namespace tzsdk
