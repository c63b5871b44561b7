#include "platform/net/detail/NetworkThread.h"

#include <pthread.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>

#include "platform/crypto/OpenSslRuntime.h"

namespace tzsdk::net::detail {
namespace {

class NetworkThread {
 public:
  NetworkThread() : work_(context_.get_executor()) {
    thread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "tzsdk.network");
      run();
    });
  }

  boost::asio::io_context& context() { return context_; }

  void stop() {
    work_.reset();
    context_.stop();
    if (thread_.joinable()) thread_.join();
  }

 private:
  // After each piece of work the thread polls for a short while before it sleeps in the kernel:
  // the next request of a caller, or the reply to the one just sent, usually comes within that
  // window and is then picked up without the cost of waking a sleeping thread (tens of
  // microseconds a request on loopback). The library's traffic is sparse, so the window costs
  // little CPU.
  static constexpr auto kBusyPoll = std::chrono::microseconds(200);

  void run() {
    auto lastWork = std::chrono::steady_clock::now();
    while (!context_.stopped()) {
      if (context_.poll() > 0) {
        lastWork = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - lastWork > kBusyPoll) {
        context_.run_one();
        lastWork = std::chrono::steady_clock::now();
      } else {
        std::this_thread::yield();  // a busy machine runs its other threads meanwhile
      }
    }
  }

  boost::asio::io_context context_{1};
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::thread thread_;
};

// Never destroyed: handlers still queued at exit hold user callbacks that must not run then.
NetworkThread& instance() {
  static NetworkThread* const thread = [] {
    // OpenSSL stays up until the process ends, so TLS work still in flight at exit finds it.
    crypto::OpenSslRuntime::keepUntilExit();
    auto* created = new NetworkThread();
    std::atexit([] { instance().stop(); });
    return created;
  }();
  return *thread;
}

}  // namespace

boost::asio::io_context& networkContext() { return instance().context(); }

}  // namespace tzsdk::net::detail
