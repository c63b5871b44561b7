/*
 * Carries out HTTPS requests for HttpSession on the shared network thread. send checks the URL,
 * headers and method on the caller's thread, then posts either a refusal or a new Exchange to that
 * thread. The Exchange takes a pooled connection or resolves, connects and handshakes a fresh one,
 * then writes the request and reads the reply. When the reply allows keep-alive, the connection
 * goes back to Impl's per-host idle pool. A deadline timer races the whole sequence, and finish,
 * which runs at most once per exchange, cancels the rest, closes any connection still held, calls
 * the completion and lowers the in-flight count. The pool and Exchange state are touched only on
 * the network thread, and two atomic counters publish snapshots to other threads.
 */
#include "platform/net/HttpSession.h"

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <map>
#include <optional>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <openssl/bio.h>
#include <openssl/ssl.h>

#include "platform/net/TlsTrust.h"
#include "platform/net/Url.h"
#include "platform/net/detail/AsioTypes.h"
#include "platform/net/detail/NetworkThread.h"
#include "platform/net/detail/TlsClient.h"

namespace tzsdk::net {
namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using boost::system::error_code;
using detail::Executor;
using detail::Resolver;
using detail::Socket;
using detail::Timer;

// Largest reply body the parser accepts (64 MiB, 67,108,864 bytes); a bigger body ends the request
// as badServerResponse.
constexpr std::uint64_t kBodyLimit = 64ull * 1024 * 1024;

// Errors made here carry status 0, because no reply status exists at these points.
HttpError failure(HttpError::Kind kind, std::string description) {
  return HttpError{kind, std::move(description), 0};
}

HttpError timedOut() { return failure(HttpError::Kind::timedOut, "The request timed out."); }
HttpError connectionLost() {
  return failure(HttpError::Kind::connectionLost, "The network connection was lost.");
}

// A CR or LF in a method, header name or header value would split the request line or a header
// into extra lines, so send refuses such text.
bool holdsLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// One kept-alive TLS connection. The context outlives the stream that refers to it.
struct Connection {
  // context is declared before stream, so it is constructed first and destroyed last, and the
  // stream can be built over *context.
  Connection(asio::io_context& io, std::shared_ptr<ssl::context> tls, std::string key)
      : context(std::move(tls)), stream(io, *context), poolKey(std::move(key)) {}

  std::shared_ptr<ssl::context> context;
  ssl::stream<Socket> stream;
  // Bytes read past the end of a reply stay here; any leftover byte makes stillOpen refuse the
  // connection.
  beast::flat_buffer buffer;
  // Names the idle list this connection returns to: authority plus CA file, as built by Exchange.
  std::string poolKey;
  // Set by putIdle; takeIdle compares it against options.idleTimeout.
  std::chrono::steady_clock::time_point idleSince;

  // An idle connection is usable only while the server has neither closed it nor sent anything:
  // nothing left over from the last reply, nothing held by TLS (a close_notify that came with
  // that reply), and nothing, not even the end of the stream, waiting on the socket.
  bool stillOpen() {
    auto& socket = stream.next_layer();
    if (!socket.is_open() || buffer.size() != 0) return false;
    SSL* const tls = stream.native_handle();
    // SSL_has_pending counts record bytes already inside OpenSSL, and BIO_ctrl_pending counts raw
    // bytes the read BIO has pulled off the socket but not processed.
    if (SSL_has_pending(tls) == 1 || BIO_ctrl_pending(SSL_get_rbio(tls)) != 0) return false;
    char probe = 0;
    // This is a non-blocking peek. A result of 1 means data is waiting and 0 means the peer
    // closed; only the would-block error shows a quiet, open socket, and any other error also
    // counts as closed.
    const auto got = ::recv(socket.native_handle(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }

  // Shuts down and closes the TCP socket beneath TLS without sending a close_notify, so pending
  // operations on the stream complete with errors; errors from the shutdown and close are ignored.
  void close() {
    error_code ignored;
    stream.next_layer().shutdown(Socket::shutdown_both, ignored);
    stream.next_layer().close(ignored);
  }
};

}  // namespace

class HttpSession::Impl : public std::enable_shared_from_this<Impl> {
 public:
  // io is the process-wide network context, and every pool method below runs on it.
  explicit Impl(Options options) : io(detail::networkContext()), options(options) {}

  asio::io_context& io;
  const Options options;
  // Raised by send on the caller's thread and lowered on the network thread after each completion
  // returns.
  std::atomic<std::size_t> inFlight{0};
  // Recomputed by updateIdleCount after every pool change, so other threads can read a count
  // without touching the map.
  std::atomic<std::size_t> idleCount{0};

  // Network thread only.
  std::unique_ptr<Connection> takeIdle(const std::string& key) {
    // Pops from the back, the most recently returned connection, and closes stale or dead ones
    // until one passes. For example, with idleTimeout 30 s, a connection idle for 31 s is closed
    // and the next one is tried.
    const auto it = idle.find(key);
    if (it == idle.end()) return nullptr;
    auto& list = it->second;
    const auto now = std::chrono::steady_clock::now();
    while (!list.empty()) {
      auto candidate = std::move(list.back());
      list.pop_back();
      if (now - candidate->idleSince < options.idleTimeout && candidate->stillOpen()) {
        updateIdleCount();
        return candidate;
      }
      candidate->close();
    }
    // Every candidate failed, so the now-empty list is removed from the map.
    idle.erase(it);
    updateIdleCount();
    return nullptr;
  }

  void putIdle(std::unique_ptr<Connection> connection) {
    // After closeAll, connections handed back by exchanges still running are closed instead of
    // pooled.
    if (closed) {
      connection->close();
      return;
    }
    auto& list = idle[connection->poolKey];
    connection->idleSince = std::chrono::steady_clock::now();
    list.push_back(std::move(connection));
    // Trims from the front, the oldest return. With the default limit of 6, a seventh return
    // closes the connection that has been idle longest.
    while (list.size() > options.maxIdleConnectionsPerHost) {
      list.front()->close();
      list.pop_front();
    }
    updateIdleCount();
  }

  void closeAll() {
    // closed stays set, so later returns never refill the pool.
    closed = true;
    for (auto& [key, list] : idle) {
      for (auto& connection : list) connection->close();
    }
    idle.clear();
    updateIdleCount();
  }

 private:
  void updateIdleCount() {
    std::size_t count = 0;
    // Sums every host's list; for example, lists of 2 and 3 connections make idleCount 5.
    for (const auto& [key, list] : idle) count += list.size();
    idleCount = count;
  }

  // Keyed by pool key; each deque runs from the oldest return at the front to the newest at the
  // back.
  std::map<std::string, std::deque<std::unique_ptr<Connection>>> idle;
  bool closed = false;
};

namespace {

// One request from start to completion, on the network thread.
class Exchange : public std::enable_shared_from_this<Exchange> {
 public:
  // The pool key joins authority and CA file, so connections verified against different trust
  // files are never shared. The resolver and timer are bound to the session's context.
  Exchange(std::shared_ptr<HttpSession::Impl> session, HttpRequest request, Url url,
           std::string caFile, HttpSession::Completion completion)
      : session_(std::move(session)),
        request_(std::move(request)),
        url_(std::move(url)),
        caFile_(std::move(caFile)),
        poolKey_(url_.authority() + "|" + caFile_),
        completion_(std::move(completion)),
        resolver_(session_->io),
        deadline_(session_->io) {}

  void start() {
    // The deadline is armed before anything else, so resolving, connecting and the handshake all
    // count against request_.timeout. Its handler keeps the exchange alive until the timer fires
    // or is cancelled.
    deadline_.expires_after(request_.timeout);
    deadline_.async_wait([self = shared_from_this()](error_code ec) {
      // A cancelled wait reports an error, so only a real expiry reaches onDeadline.
      if (!ec) self->onDeadline();
    });
    buildMessage();
    beginAttempt(/*allowReuse=*/true);
  }

 private:
  void buildMessage() {
    // Known verbs use Beast's enum; any other method is sent as its literal string.
    const auto verb = http::string_to_verb(request_.method);
    message_.version(11);
    if (verb == http::verb::unknown) {
      message_.method_string(request_.method);
    } else {
      message_.method(verb);
    }
    message_.target(url_.target);
    message_.set(http::field::host, url_.authority());
    // insert keeps duplicates and order, so repeated names in request_.headers are all sent after
    // Host.
    for (const auto& field : request_.headers) message_.insert(field.name, field.value);
    // Defaults are added only when the caller set no User-Agent or Accept field.
    if (!message_.count(http::field::user_agent)) message_.set(http::field::user_agent, "tzsdk");
    if (!message_.count(http::field::accept)) message_.set(http::field::accept, "*/*");
    message_.keep_alive(true);
    message_.body() = request_.body;
    // Must run after the method and body are set, because it derives the payload headers from
    // them.
    message_.prepare_payload();
  }

  void beginAttempt(bool allowReuse) {
    // A pooled connection goes straight to writing. A fresh one goes through TLS setup, resolve,
    // connect and handshake, each step continuing in the next callback.
    if (allowReuse) {
      connection_ = session_->takeIdle(poolKey_);
      if (connection_) {
        reused_ = true;
        sendRequest();
        return;
      }
    }
    reused_ = false;
    auto context = detail::clientTlsContext(caFile_);
    // A context that cannot be built ends the request as tlsFailure, carrying the message that
    // came back.
    if (!context) return finish(unexpected(failure(HttpError::Kind::tlsFailure, context.error())));
    connection_ = std::make_unique<Connection>(session_->io, *context, poolKey_);
    // The host, and whether it is an IP literal, go to the TLS setup before connecting; a false
    // result ends the request without any network traffic.
    if (!detail::prepareClientTls(connection_->stream.native_handle(), url_.host,
                                  url_.hostIsIpLiteral())) {
      return finish(unexpected(failure(HttpError::Kind::tlsFailure,
                                       "The server name cannot be verified: \"" + url_.host + "\".")));
    }
    resolver_.async_resolve(url_.host, std::to_string(url_.port),
                            [self = shared_from_this()](error_code ec, Resolver::results_type results) {
                              self->onResolved(ec, std::move(results));
                            });
  }

  void onResolved(error_code ec, Resolver::results_type results) {
    // Each callback checks ended() first, so handlers that complete after a timeout or another
    // finish do nothing.
    if (ended()) return;
    if (ec) {
      return finish(unexpected(failure(HttpError::Kind::cannotFindHost,
                                       "A server with the specified hostname could not be found.")));
    }
    // Tries each resolved endpoint in turn until one connects or all have failed.
    asio::async_connect(connection_->stream.next_layer(), results,
                        [self = shared_from_this()](error_code ec, const tcp::endpoint&) {
                          self->onConnected(ec);
                        });
  }

  void onConnected(error_code ec) {
    if (ended()) return;
    if (ec) return finish(unexpected(failure(HttpError::Kind::cannotConnect, "Could not connect to the server.")));
    // Disables Nagle's algorithm so the request's writes leave without delay.
    connection_->stream.next_layer().set_option(tcp::no_delay(true), ec);
    connection_->stream.async_handshake(ssl::stream_base::client,
                                        [self = shared_from_this()](error_code ec) {
                                          self->onHandshake(ec);
                                        });
  }

  void onHandshake(error_code ec) {
    if (ended()) return;
    if (ec) {
      // The message comes from describeTlsFailure, given the SSL object and the handshake error.
      return finish(unexpected(failure(HttpError::Kind::tlsFailure,
                                       detail::describeTlsFailure(connection_->stream.native_handle(), ec))));
    }
    sendRequest();
  }

  void sendRequest() {
    // Shared by the pooled and fresh paths; a retry writes the same message_ again.
    http::async_write(connection_->stream, message_, [self = shared_from_this()](error_code ec, std::size_t written) {
      self->onWritten(ec, written);
    });
  }

  void onWritten(error_code ec, std::size_t written) {
    if (ended()) return;
    // Zero bytes written means the server saw nothing, so retryUnsent may try again. A partial
    // write ends the request as connectionLost.
    if (ec) return written == 0 ? retryUnsent(connectionLost()) : finish(unexpected(connectionLost()));
    // A fresh parser for each attempt; the body limit must be set before reading starts.
    parser_.emplace();
    parser_->body_limit(kBodyLimit);
    http::async_read(connection_->stream, connection_->buffer, *parser_,
                     [self = shared_from_this()](error_code ec, std::size_t) { self->onRead(ec); });
  }

  void onRead(error_code ec) {
    if (ended()) return;
    if (ec) {
      if (ec == http::error::body_limit) {
        return finish(unexpected(failure(HttpError::Kind::badServerResponse, "The response is too large.")));
      }
      // Errors in Beast's HTTP category mean the bytes were not valid HTTP. end_of_stream and
      // partial_message share that category but mean the connection dropped, so they fall through
      // to connectionLost.
      const bool notHttp = ec.category() == http::make_error_code(http::error::bad_version).category() &&
                           ec != http::error::end_of_stream && ec != http::error::partial_message;
      if (notHttp) {
        return finish(unexpected(failure(HttpError::Kind::badServerResponse,
                                         "The server's response could not be parsed: " + ec.message() + ".")));
      }
      // The request went out: the server may have acted on it, so it is never sent again.
      return finish(unexpected(connectionLost()));
    }
    auto message = parser_->release();
    HttpResponse response;
    response.status = message.result_int();
    for (const auto& field : message) {
      response.headers.push_back({std::string(field.name_string()), std::string(field.value())});
    }
    response.body = std::move(message.body());
    // Only a keep-alive reply returns the connection to the pool. Otherwise connection_ is still
    // held, and finish closes it.
    if (message.keep_alive()) {
      session_->putIdle(std::move(connection_));
    }
    finish(std::move(response));
  }

  // A kept-alive connection that broke before any byte of the request left (the server closed
  // it just as it was taken from the pool) is no failure of this request: nothing reached the
  // server, so the request goes once more over a fresh connection.
  void retryUnsent(HttpError error) {
    // At most one retry, and only for a pooled connection; a fresh connection failing this way
    // ends the request.
    if (reused_ && !retried_) {
      retried_ = true;
      connection_->close();
      connection_.reset();
      beginAttempt(/*allowReuse=*/false);
      return;
    }
    finish(unexpected(std::move(error)));
  }

  void onDeadline() {
    // Guards an expiry that raced with a finish already under way.
    if (finished_) return;
    finish(unexpected(timedOut()));
  }

  bool ended() const { return finished_; }

  void finish(HttpSession::Result result) {
    // Later calls, such as a deadline firing after a reply has finished, return here.
    if (finished_) return;
    finished_ = true;
    // Cancelling the timer and resolver makes their pending handlers run with an error and return,
    // releasing their hold on the exchange.
    deadline_.cancel();
    resolver_.cancel();
    // A connection still held here is not reusable. It is closed, not destroyed: an operation
    // may still be pending on it, and it lives on with this exchange until that one returns.
    if (connection_) connection_->close();
    // Moved out first, so the exchange keeps no copy once the local is cleared below.
    auto completion = std::move(completion_);
    completion_ = nullptr;
    try {
      if (completion) completion(std::move(result));
    } catch (...) {
      // The completion belongs to the caller; nothing it throws may end the network thread.
    }
    completion = nullptr;  // what it holds is released before the request counts as done
    // Lowered last, so requestsInFlight reaches zero only after the completion, and everything it
    // captured, is gone.
    --session_->inFlight;
  }

  std::shared_ptr<HttpSession::Impl> session_;
  HttpRequest request_;
  Url url_;
  std::string caFile_;
  std::string poolKey_;
  HttpSession::Completion completion_;
  Resolver resolver_;
  Timer deadline_;
  std::unique_ptr<Connection> connection_;
  http::request<http::string_body> message_;
  std::optional<http::response_parser<http::string_body>> parser_;
  bool reused_ = false;
  bool retried_ = false;
  bool finished_ = false;
};

}  // namespace

const std::shared_ptr<HttpSession>& HttpSession::shared() {
  // Allocated once and never deleted, so the shared session outlives static destruction. A
  // function-local static is initialised once even with concurrent first callers.
  static const auto* const session = new std::shared_ptr<HttpSession>(std::make_shared<HttpSession>());
  return *session;
}

void HttpSession::prepare() {
  // The CA file name is read on the calling thread. The context is built on the network thread and
  // its result discarded.
  asio::post(detail::networkContext(),
             [caFile = TlsTrust::extraCaFile()] { (void)detail::clientTlsContext(caFile); });
}

HttpSession::HttpSession(Options options) : impl_(std::make_shared<Impl>(options)) {}

HttpSession::~HttpSession() {
  // Pool shutdown runs on the network thread, where the pool lives. The lambda's copy of impl_
  // keeps Impl alive until then, and running exchanges hold their own references.
  asio::post(impl_->io, [impl = impl_] { impl->closeAll(); });
}

void HttpSession::send(HttpRequest request, Completion completion) {
  // Counted before validation, so a refused request also shows as in flight until its completion
  // has run.
  ++impl_->inFlight;
  auto url = Url::parse(request.url);
  std::optional<HttpError> refusal;
  if (!url) {
    refusal = failure(HttpError::Kind::invalidRequest, url.error());
  } else {
    for (const auto& field : request.headers) {
      // An empty name, or a CR or LF in a name or value, refuses the whole request; the message
      // names the first field that fails.
      if (holdsLineBreak(field.name) || holdsLineBreak(field.value) || field.name.empty()) {
        refusal = failure(HttpError::Kind::invalidRequest,
                          "The header field \"" + field.name + "\" cannot be sent.");
        break;
      }
    }
    // Checked after the headers, so a bad method replaces a header refusal in the message.
    if (holdsLineBreak(request.method) || request.method.find(' ') != std::string::npos) {
      refusal = failure(HttpError::Kind::invalidRequest, "The method cannot be sent.");
    }
  }
  if (refusal) {
    // Refusals are also delivered on the network thread, never inside send, and an exception
    // thrown by the completion is swallowed, as in finish.
    asio::post(impl_->io, [impl = impl_, completion = std::move(completion),
                           error = std::move(*refusal)]() mutable {
      try {
        completion(unexpected(std::move(error)));
      } catch (...) {
      }
      completion = nullptr;
      --impl->inFlight;
    });
    return;
  }
  // The extra CA file is read now, on the caller's thread, and stays fixed for this exchange and
  // its pool key.
  auto exchange = std::make_shared<Exchange>(impl_, std::move(request), std::move(*url),
                                             TlsTrust::extraCaFile(), std::move(completion));
  asio::post(impl_->io, [exchange = std::move(exchange)] { exchange->start(); });
}

std::optional<HttpError> HttpSession::validate(const HttpResponse& response) {
  // Status is checked before the body. For example, a 404 with a body gives unacceptableStatus
  // carrying 404, and a 204 with no body gives emptyBody carrying 204.
  if (response.status < 200 || response.status > 299) {
    return HttpError{HttpError::Kind::unacceptableStatus,
                     "Response status code was unacceptable: " + std::to_string(response.status) + ".",
                     response.status};
  }
  if (response.body.empty()) {
    return HttpError{HttpError::Kind::emptyBody,
                     "The response could not be decoded because it is empty.", response.status};
  }
  return std::nullopt;
}

HttpError HttpSession::decodingFailure(std::string_view detail) {
  return failure(HttpError::Kind::decodingFailed,
                 "The response could not be decoded: " + std::string(detail));
}

// Atomic loads: each value may already be stale when the caller reads it.
std::size_t HttpSession::requestsInFlight() const { return impl_->inFlight.load(); }

std::size_t HttpSession::idleConnectionCount() const { return impl_->idleCount.load(); }

}  // namespace tzsdk::net
