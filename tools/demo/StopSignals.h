#pragma once

#include <csignal>
#include <functional>
#include <memory>
#include <thread>

#include "platform/base/Expected.h"

namespace tzsdk::demo {

// SIGINT and SIGTERM turned into a call on the main queue, so that an interrupted demo still
// ends its session and removes the files it made. The handler only writes the signal's
// number into a pipe; a thread of its own reads it and posts the call. A second signal of the
// same kind, while the first is being handled, ends the process as it would have before.
// Install it before threads start that might otherwise take the signal in its default way.
class StopSignals {
 public:
  using Handler = std::function<void(int signal)>;

  // At most one at a time in a process.
  static Expected<std::unique_ptr<StopSignals>> install(Handler onSignal);
  // The signals' earlier actions come back; a call not yet run on the main queue is dropped.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct Shared;
  StopSignals(int readEnd, int writeEnd, Handler onSignal);
  void watch();

  int readEnd_;
  int writeEnd_;
  std::shared_ptr<Shared> shared_;  // what the posted calls hold, weakly
  struct sigaction previousInterrupt_ {};
  struct sigaction previousTerminate_ {};
  std::thread watcher_;
};

}  // namespace tzsdk::demo
