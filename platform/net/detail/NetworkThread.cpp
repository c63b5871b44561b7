#include "platform/net/detail/NetworkThread.h"

#include <pthread.h>

#include <cstdlib>
#include <optional>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <openssl/ssl.h>

namespace tzsdk::net::detail {
namespace {

class NetworkThread {
 public:
  NetworkThread() : work_(context_.get_executor()) {
    thread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "tzsdk.network");
      context_.run();
    });
  }

  boost::asio::io_context& context() { return context_; }

  void stop() {
    work_.reset();
    context_.stop();
    if (thread_.joinable()) thread_.join();
  }

 private:
  boost::asio::io_context context_{1};
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::thread thread_;
};

// Never destroyed: handlers still queued at exit hold user callbacks that must not run then.
NetworkThread& instance() {
  static NetworkThread* const thread = [] {
    // OpenSSL registers its exit handler at initialisation; ours, registered after it, runs
    // first, so no TLS work is in flight while OpenSSL tears down.
    OPENSSL_init_ssl(0, nullptr);
    auto* created = new NetworkThread();
    std::atexit([] { instance().stop(); });
    return created;
  }();
  return *thread;
}

}  // namespace

boost::asio::io_context& networkContext() { return instance().context(); }

}  // namespace tzsdk::net::detail
