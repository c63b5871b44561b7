/*
 * Turns SIGINT and SIGTERM into calls on the main queue through a self-pipe: the signal handler
 * writes one byte, the signal's number, into the pipe named by gWriteEnd, and a watcher thread
 * blocks in poll, reads each byte and posts the handler to MainQueue. A zero byte, which no signal
 * number can be, tells the watcher to quit. Posted calls hold Shared weakly, so they do nothing
 * once the StopSignals is destroyed.
 */
#include "tools/demo/StopSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/dispatch/MainQueue.h"

namespace tzsdk::demo {
namespace {

// Where the handler writes; -1 while none is installed.
std::atomic<int> gWriteEnd{-1};

constexpr unsigned char kStopWatching = 0;

extern "C" void writeSignal(int signal) {
  // write may change errno, and the code the signal interrupted must find errno as it left it.
  const int saved = errno;
  const int fd = gWriteEnd.load();
  if (fd >= 0) {
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
  }
  errno = saved;
}

std::string lastError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

struct StopSignals::Shared {
  Handler onSignal;
};

Expected<std::unique_ptr<StopSignals>> StopSignals::install(Handler onSignal) {
  int fds[2];
  // O_CLOEXEC keeps the pipe out of any program this process goes on to run.
  if (::pipe2(fds, O_CLOEXEC) != 0) return unexpected(lastError("no pipe for the stop signals"));
  // Made before the checks below, so a failure at any later step closes both ends through the
  // destructor.
  std::unique_ptr<StopSignals> signals(new StopSignals(fds[0], fds[1], std::move(onSignal)));
  int expected = -1;
  // Only one instance may own the handler's pipe; the first to swap its write end in for -1 wins.
  if (!gWriteEnd.compare_exchange_strong(expected, fds[1])) {
    return unexpected(std::string("the stop signals are caught already"));
  }
  struct sigaction action {};
  action.sa_handler = writeSignal;
  sigemptyset(&action.sa_mask);
  // Restarted system calls, and the default action back for a second signal.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  if (::sigaction(SIGINT, &action, &signals->previousInterrupt_) != 0 ||
      ::sigaction(SIGTERM, &action, &signals->previousTerminate_) != 0) {
    return unexpected(lastError("the stop signals cannot be caught"));
  }
  signals->watcher_ = std::thread([self = signals.get()] { self->watch(); });
  return signals;
}

StopSignals::StopSignals(int readEnd, int writeEnd, Handler onSignal)
    : readEnd_(readEnd), writeEnd_(writeEnd), shared_(std::make_shared<Shared>(Shared{std::move(onSignal)})) {}

StopSignals::~StopSignals() {
  if (watcher_.joinable()) {
    ::sigaction(SIGINT, &previousInterrupt_, nullptr);
    ::sigaction(SIGTERM, &previousTerminate_, nullptr);
    const unsigned char stop = kStopWatching;
    [[maybe_unused]] const auto written = ::write(writeEnd_, &stop, 1);
    watcher_.join();
  }
  // Cleared only while it still names this pipe, so an instance refused at install leaves the
  // owner's in place, and cleared before close, so a late signal cannot write into a reused
  // descriptor number.
  int mine = writeEnd_;
  gWriteEnd.compare_exchange_strong(mine, -1);
  ::close(readEnd_);
  ::close(writeEnd_);
}

void StopSignals::watch() {
  for (;;) {
    pollfd readable{readEnd_, POLLIN, 0};
    if (::poll(&readable, 1, -1) < 0) {
      // A poll interrupted by a signal is retried; any other failure ends the watcher.
      if (errno == EINTR) continue;
      return;
    }
    unsigned char signal = kStopWatching;
    if (::read(readEnd_, &signal, 1) != 1 || signal == kStopWatching) return;
    dispatch::MainQueue::shared().post([weak = std::weak_ptr<Shared>(shared_), number = static_cast<int>(signal)] {
      if (const auto shared = weak.lock(); shared && shared->onSignal) shared->onSignal(number);
    });
  }
}

}  // namespace tzsdk::demo
