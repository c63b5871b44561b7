#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/Expected.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/net/HttpError.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/HttpResponse.h"

namespace tzsdk::net {

struct HttpSessionOptions {
  std::size_t maxIdleConnectionsPerHost = 6;
  std::chrono::seconds idleTimeout{30};
};

// An HTTPS client session: requests run on the network thread, connections are kept alive and
// reused per host, certificates are verified (host name included) against the system store and
// TZSDK_CA_FILE. No retry: a request that fails is reported, and one the server may have read
// is never sent again. An idle connection is checked before it is reused and replaced when the
// server has closed it; only a request none of whose bytes could be written over a reused
// connection goes once more, over a new one.
class HttpSession {
 public:
  using Options = HttpSessionOptions;
  using Result = Expected<HttpResponse, HttpError>;
  using Completion = std::function<void(Result)>;
  template <typename T>
  using Decoder = std::function<Expected<T, std::string>(std::string_view body)>;

  // The process's default session, shared; never destroyed.
  static const std::shared_ptr<HttpSession>& shared();
  // Starts the network thread and makes the TLS client context for the current trust anchors
  // there (the TLS library's first use costs tens of milliseconds), so that the first request
  // or connection does not pay for it. Any thread; returns at once.
  static void prepare();

  HttpSession() : HttpSession(Options{}) {}
  explicit HttpSession(Options options);
  // Idle connections close; requests in flight still complete.
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // Starts the request at once. `completion` runs exactly once, on the network thread, with the
  // reply whatever its status, or with the failure.
  void send(HttpRequest request, Completion completion);

  // Sends, accepts statuses 200 to 299 and a non-empty body, decodes the body with `decode` off
  // the main thread, and calls `completion` exactly once on the main queue.
  template <typename T>
  void dataTask(HttpRequest request, Decoder<T> decode,
                std::function<void(Expected<T, HttpError>)> completion);

  // The failure of a reply that is not acceptable as data (status, empty body), if any.
  static std::optional<HttpError> validate(const HttpResponse& response);
  static HttpError decodingFailure(std::string_view detail);

  // Requests whose completion has not yet returned (a data task's has posted its result to the
  // main queue once it has); idle connections held. Snapshots from the network thread.
  std::size_t requestsInFlight() const;
  std::size_t idleConnectionCount() const;

  class Impl;  // the network thread's side

 private:
  std::shared_ptr<Impl> impl_;
};

template <typename T>
void HttpSession::dataTask(HttpRequest request, Decoder<T> decode,
                           std::function<void(Expected<T, HttpError>)> completion) {
  send(std::move(request), [decode = std::move(decode),
                            completion = std::move(completion)](Result result) mutable {
    auto outcome = [&]() -> Expected<T, HttpError> {
      if (!result) return unexpected(result.error());
      if (auto failure = validate(*result)) return unexpected(std::move(*failure));
      try {
        auto decoded = decode(result->body);
        if (!decoded) return unexpected(decodingFailure(decoded.error()));
        return std::move(decoded).value();
      } catch (const std::exception& e) {
        return unexpected(decodingFailure(e.what()));
      }
    }();
    dispatch::MainQueue::shared().post(
        [completion = std::move(completion), outcome = std::move(outcome)]() mutable {
          completion(std::move(outcome));
        });
  });
}

}  // namespace tzsdk::net
