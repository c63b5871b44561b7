#include "platform/net/WebSocket.h"

#include <deque>
#include <mutex>
#include <optional>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "platform/dispatch/MainQueue.h"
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
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using boost::system::error_code;
using detail::Executor;
using detail::Resolver;
using detail::Socket;
using detail::Timer;

constexpr std::size_t kMessageLimit = 64 * 1024 * 1024;
constexpr std::uint16_t kGoingAway = 1001;

// One connection attempt and, when it opens, the connection. A reconnect makes a new link;
// handlers of an older one find it ended and do nothing.
struct Link {
  enum class State { opening, open, closing, ended };

  Link(asio::io_context& io, std::shared_ptr<ssl::context> tls)
      : context(std::move(tls)), ws(io, *context), resolver(io), deadline(io) {}

  std::shared_ptr<ssl::context> context;  // outlives the stream that refers to it
  websocket::stream<beast::ssl_stream<Socket>> ws;
  Resolver resolver;
  Timer deadline;
  beast::flat_buffer buffer;
  websocket::response_type response;
  State state = State::opening;
  struct Outgoing {
    std::string bytes;
    bool binary = false;
  };
  std::deque<Outgoing> outbox;
  bool writing = false;
  std::uint16_t closeCode = 1000;
  bool closeReceived = false;  // the server's close frame came in
  bool silent = false;  // its owner is gone: no more events
};

std::string describeBrokenConnection(const error_code& ec) {
  if (ec == asio::error::eof || ec == asio::error::connection_reset ||
      ec == asio::error::broken_pipe || ec == asio::error::operation_aborted ||
      ec == ssl::error::stream_truncated || ec == beast::error::timeout) {
    return "The network connection was lost.";
  }
  return "The WebSocket connection failed: " + ec.message() + ".";
}

std::vector<std::uint8_t> bytesOf(beast::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace

struct WebSocket::Core : public std::enable_shared_from_this<WebSocket::Core> {
  explicit Core(WebSocketRequest request) : io(detail::networkContext()), request(std::move(request)) {}

  asio::io_context& io;
  const WebSocketRequest request;

  std::mutex mutex;  // guards the two links to the main-queue side
  std::weak_ptr<WebSocket> handle;
  std::weak_ptr<WebSocketDelegate> delegate;

  std::shared_ptr<Link> link;  // network thread only
  std::optional<Url> url;

  // --- main queue side -------------------------------------------------------------------

  void emit(const std::shared_ptr<Link>& from, WebSocketEvent event) {
    if (from && from->silent) return;
    dispatch::MainQueue::shared().post([self = shared_from_this(), event = std::move(event)] {
      std::shared_ptr<WebSocket> socket;
      std::shared_ptr<WebSocketDelegate> target;
      {
        std::lock_guard lock(self->mutex);
        socket = self->handle.lock();
        target = self->delegate.lock();
      }
      if (socket && target) target->didReceive(event, *socket);
    });
  }

  // --- network thread --------------------------------------------------------------------

  void connect(const std::string& caFile) {
    if (link && (link->state == Link::State::opening || link->state == Link::State::open)) return;
    if (link && link->state == Link::State::closing) {
      // A closing handshake still running belongs to the previous connection: end it quietly.
      link->silent = true;
      end(link, WebSocketEvent::of(WebSocketEvent::Kind::cancelled));
    }
    auto parsed = Url::parse(request.url);
    if (!parsed || parsed->scheme != "wss") {
      emit(nullptr, WebSocketEvent::errorWith(
                        parsed ? "The URL is not valid: \"" + request.url + "\"." : parsed.error()));
      return;
    }
    for (const auto& field : request.headers) {
      if (field.name.empty() || field.name.find_first_of("\r\n:") != std::string::npos ||
          field.value.find_first_of("\r\n") != std::string::npos) {
        emit(nullptr, WebSocketEvent::errorWith("The header field \"" + field.name + "\" cannot be sent."));
        return;
      }
    }
    url = std::move(*parsed);
    auto context = detail::clientTlsContext(caFile);
    if (!context) {
      emit(nullptr, WebSocketEvent::errorWith(context.error()));
      return;
    }
    link = std::make_shared<Link>(io, *context);
    if (!detail::prepareClientTls(link->ws.next_layer().native_handle(), url->host,
                                  url->hostIsIpLiteral())) {
      fail(link, "The server name cannot be verified: \"" + url->host + "\".");
      return;
    }
    auto self = shared_from_this();
    link->deadline.expires_after(request.timeout);
    link->deadline.async_wait([self, l = link](error_code ec) {
      if (!ec && l->state == Link::State::opening) self->fail(l, "The request timed out.");
    });
    link->resolver.async_resolve(
        url->host, std::to_string(url->port),
        [self, l = link](error_code ec, Resolver::results_type results) {
          self->onResolved(l, ec, std::move(results));
        });
  }

  void onResolved(const std::shared_ptr<Link>& l, error_code ec, Resolver::results_type results) {
    if (l->state != Link::State::opening) return;
    if (ec) return fail(l, "A server with the specified hostname could not be found.");
    asio::async_connect(beast::get_lowest_layer(l->ws), results,
                        [self = shared_from_this(), l](error_code ec, const tcp::endpoint&) {
                          self->onConnected(l, ec);
                        });
  }

  void onConnected(const std::shared_ptr<Link>& l, error_code ec) {
    if (l->state != Link::State::opening) return;
    if (ec) return fail(l, "Could not connect to the server.");
    beast::get_lowest_layer(l->ws).set_option(tcp::no_delay(true), ec);
    l->ws.next_layer().async_handshake(ssl::stream_base::client,
                                       [self = shared_from_this(), l](error_code ec) {
                                         self->onTlsReady(l, ec);
                                       });
  }

  void onTlsReady(const std::shared_ptr<Link>& l, error_code ec) {
    if (l->state != Link::State::opening) return;
    if (ec) return fail(l, detail::describeTlsFailure(l->ws.next_layer().native_handle(), ec));
    auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::client);
    timeouts.handshake_timeout = request.timeout;  // also bounds the closing handshake
    l->ws.set_option(timeouts);
    l->ws.set_option(websocket::stream_base::decorator(
        [fields = request.headers](websocket::request_type& upgrade) {
          for (const auto& field : fields) upgrade.set(field.name, field.value);
        }));
    l->ws.async_handshake(l->response, url->authority(), url->target,
                          [self = shared_from_this(), l](error_code ec) { self->onUpgraded(l, ec); });
  }

  void onUpgraded(const std::shared_ptr<Link>& l, error_code ec) {
    if (l->state != Link::State::opening) return;
    if (ec == websocket::error::upgrade_declined) {
      return fail(l, "The server refused the WebSocket connection with status " +
                         std::to_string(l->response.result_int()) + ".");
    }
    if (ec) return fail(l, "The WebSocket handshake failed: " + ec.message() + ".");
    l->deadline.cancel();
    l->state = Link::State::open;
    l->ws.read_message_max(kMessageLimit);
    l->ws.auto_fragment(false);
    std::weak_ptr<Core> weak = shared_from_this();
    l->ws.control_callback([weak, raw = l.get()](websocket::frame_type kind, beast::string_view payload) {
      const auto self = weak.lock();
      if (!self || raw->state == Link::State::ended) return;
      if (kind == websocket::frame_type::close) {
        raw->closeReceived = true;  // the read reports the close
        return;
      }
      auto event = WebSocketEvent::of(kind == websocket::frame_type::ping ? WebSocketEvent::Kind::ping
                                                                           : WebSocketEvent::Kind::pong);
      if (!payload.empty()) event.payload = bytesOf(payload);
      self->emit(self->link.get() == raw ? self->link : nullptr, std::move(event));
    });
    std::vector<HeaderField> headers;
    for (const auto& field : l->response) {
      headers.push_back({std::string(field.name_string()), std::string(field.value())});
    }
    emit(l, WebSocketEvent::connectedWith(std::move(headers)));
    read(l);
  }

  void read(const std::shared_ptr<Link>& l) {
    l->ws.async_read(l->buffer, [self = shared_from_this(), l](error_code ec, std::size_t) {
      self->onRead(l, ec);
    });
  }

  void onRead(const std::shared_ptr<Link>& l, error_code ec) {
    if (l->state == Link::State::ended) return;
    // Once the server's close frame came in, the end of the stream is its close, however the
    // connection then ends (TCP dropped without a TLS close_notify, our answer not taken).
    if (ec == websocket::error::closed || (ec && l->closeReceived)) {
      const auto& reason = l->ws.reason();
      return end(l, WebSocketEvent::disconnectedWith(std::string(reason.reason.c_str()),
                                                     static_cast<std::uint16_t>(reason.code)));
    }
    if (ec && l->state == Link::State::closing) {
      // Our closing handshake ended without the server's answer: the connection is closed.
      return end(l, WebSocketEvent::disconnectedWith("", l->closeCode));
    }
    if (ec) return fail(l, describeBrokenConnection(ec));
    const auto payload = l->buffer.data();
    if (l->ws.got_text()) {
      emit(l, WebSocketEvent::textWith(beast::buffers_to_string(payload)));
    } else {
      std::vector<std::uint8_t> bytes(asio::buffer_size(payload));
      asio::buffer_copy(asio::buffer(bytes), payload);
      emit(l, WebSocketEvent::binaryWith(std::move(bytes)));
    }
    l->buffer.consume(l->buffer.size());
    read(l);
  }

  void write(std::string bytes, bool binary) {
    if (!link || link->state != Link::State::open) return;
    link->outbox.push_back({std::move(bytes), binary});
    if (!link->writing) writeNext(link);
  }

  void writeNext(const std::shared_ptr<Link>& l) {
    if (l->outbox.empty()) {
      l->writing = false;
      if (l->state == Link::State::closing) startClose(l);
      return;
    }
    l->writing = true;
    l->ws.text(!l->outbox.front().binary);
    l->ws.async_write(asio::buffer(l->outbox.front().bytes),
                      [self = shared_from_this(), l](error_code ec, std::size_t) {
                        if (l->state == Link::State::ended) return;
                        if (ec) return self->fail(l, describeBrokenConnection(ec));
                        l->outbox.pop_front();
                        self->writeNext(l);
                      });
  }

  void disconnect(std::uint16_t code) {
    if (!link) return;
    switch (link->state) {
      case Link::State::opening:
        end(link, WebSocketEvent::of(WebSocketEvent::Kind::cancelled));
        break;
      case Link::State::open:
        link->state = Link::State::closing;
        link->closeCode = code;
        if (!link->writing) startClose(link);
        break;
      case Link::State::closing:
      case Link::State::ended:
        break;
    }
  }

  void startClose(const std::shared_ptr<Link>& l) {
    l->ws.async_close(websocket::close_reason(l->closeCode),
                      [self = shared_from_this(), l](error_code ec) {
                        // Success: the pending read sees the server's answer. Failure: the
                        // connection is gone; end it here in case no read is pending.
                        if (ec && l->state != Link::State::ended) {
                          self->end(l, WebSocketEvent::disconnectedWith("", l->closeCode));
                        }
                      });
  }

  // The owner let go: close an open connection politely, silently.
  void abandon() {
    if (!link) return;
    link->silent = true;
    if (link->state == Link::State::open) {
      disconnect(kGoingAway);
    } else if (link->state == Link::State::opening) {
      end(link, WebSocketEvent::of(WebSocketEvent::Kind::cancelled));
    }
  }

  void fail(const std::shared_ptr<Link>& l, std::string description) {
    end(l, WebSocketEvent::errorWith(std::move(description)));
  }

  // Every link ends once, with one event.
  void end(const std::shared_ptr<Link>& l, WebSocketEvent event) {
    if (l->state == Link::State::ended) return;
    l->state = Link::State::ended;
    l->outbox.clear();
    error_code ignored;
    l->deadline.cancel();
    l->resolver.cancel();
    beast::get_lowest_layer(l->ws).shutdown(Socket::shutdown_both, ignored);
    beast::get_lowest_layer(l->ws).close(ignored);
    emit(l, std::move(event));
  }
};

std::shared_ptr<WebSocket> WebSocket::make(WebSocketRequest request) {
  std::shared_ptr<WebSocket> socket(new WebSocket(std::move(request)));
  std::lock_guard lock(socket->core_->mutex);
  socket->core_->handle = socket;
  return socket;
}

WebSocket::WebSocket(WebSocketRequest request)
    : request_(request), core_(std::make_shared<Core>(std::move(request))) {}

WebSocket::~WebSocket() {
  asio::post(core_->io, [core = core_] { core->abandon(); });
}

void WebSocket::setDelegate(std::weak_ptr<WebSocketDelegate> delegate) {
  std::lock_guard lock(core_->mutex);
  core_->delegate = std::move(delegate);
}

void WebSocket::connect() {
  asio::post(core_->io, [core = core_, caFile = TlsTrust::extraCaFile()] { core->connect(caFile); });
}

void WebSocket::write(std::string text) {
  asio::post(core_->io, [core = core_, text = std::move(text)]() mutable { core->write(std::move(text), false); });
}

void WebSocket::writeBinary(std::vector<std::uint8_t> data) {
  asio::post(core_->io, [core = core_, bytes = std::string(data.begin(), data.end())]() mutable {
    core->write(std::move(bytes), true);
  });
}

void WebSocket::disconnect(std::uint16_t closeCode) {
  asio::post(core_->io, [core = core_, closeCode] { core->disconnect(closeCode); });
}

}  // namespace tzsdk::net
