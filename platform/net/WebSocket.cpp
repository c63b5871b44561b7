#include "platform/net/WebSocket.h"

#include <deque>
#include <iterator>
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

#include "platform/base/DiagnosticLog.h"
#include "platform/base/LogThrottle.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/OneShotTimer.h"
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

constexpr std::uint16_t kGoingAway = 1001;
// What one read may take at a time: an oversized message goes by in pieces of this size.
constexpr std::size_t kReadPiece = 64 * 1024;
// What an event costs beside its payload while it waits on the main queue (the event, the
// posted task, its place in the queue), so that a flood of tiny frames is bounded too.
constexpr std::size_t kQueuedEventCost = 256;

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
  std::size_t outboxBytes = 0;
  bool writing = false;
  bool reading = false;
  std::size_t messageBytes = 0;  // of the message being read
  bool oversized = false;        // the message being read is over the limit: thrown away
  std::uint16_t closeCode = 1000;
  bool closeReceived = false;  // the server's close frame came in
  bool silent = false;  // its owner is gone: no more events
  std::unique_ptr<dispatch::OneShotTimer> closeDeadline;  // from the owner's close on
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

// What an event holds while it waits for the main queue.
std::size_t queuedCost(const WebSocketEvent& event) {
  return kQueuedEventCost + event.text.size() + event.data.size() + (event.payload ? event.payload->size() : 0) +
         event.reason.size();
}

}  // namespace

struct WebSocket::Core : public std::enable_shared_from_this<WebSocket::Core> {
  explicit Core(WebSocketRequest request)
      : io(detail::networkContext()),
        request(std::move(request)),
        droppedFrames("WebSocket: frames dropped", [](const std::string& line) { DiagnosticLog::warning(line); }) {}

  asio::io_context& io;
  const WebSocketRequest request;

  mutable std::mutex mutex;  // guards the block below, shared with the main-queue side
  std::weak_ptr<WebSocket> handle;
  std::weak_ptr<WebSocketDelegate> delegate;
  std::size_t pendingBytes = 0;  // received, not yet handled on the main queue
  bool readPaused = false;       // until the main queue has brought `pendingBytes` down

  std::shared_ptr<Link> link;  // network thread only, as are the two below
  std::optional<Url> url;
  LogThrottle droppedFrames;

  // --- main queue side -------------------------------------------------------------------

  // Counts an event from its post until it has been handled, or dropped unhandled.
  class Delivery {
   public:
    Delivery(std::shared_ptr<Core> core, std::size_t cost) : core_(std::move(core)), cost_(cost) {}
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;
    ~Delivery() { core_->handled(cost_); }
    Core& core() const { return *core_; }

   private:
    const std::shared_ptr<Core> core_;
    const std::size_t cost_;
  };

  void emit(const std::shared_ptr<Link>& from, WebSocketEvent event) {
    if (from && from->silent) return;
    const auto cost = queuedCost(event);
    {
      std::lock_guard lock(mutex);
      pendingBytes += cost;
    }
    auto delivery = std::make_shared<Delivery>(shared_from_this(), cost);
    dispatch::MainQueue::shared().post([delivery = std::move(delivery), event = std::move(event)] {
      auto& self = delivery->core();
      std::shared_ptr<WebSocket> socket;
      std::shared_ptr<WebSocketDelegate> target;
      {
        std::lock_guard lock(self.mutex);
        socket = self.handle.lock();
        target = self.delegate.lock();
      }
      if (socket && target) target->didReceive(event, *socket);
    });
  }

  void handled(std::size_t cost) {
    bool resume = false;
    {
      std::lock_guard lock(mutex);
      pendingBytes -= cost;
      if (readPaused && pendingBytes <= request.maxPendingBytes / 2) {
        readPaused = false;
        resume = true;
      }
    }
    if (resume) asio::post(io, [self = shared_from_this()] { self->resumeReading(); });
  }

  std::size_t pending() const {
    std::lock_guard lock(mutex);
    return pendingBytes;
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
    l->ws.read_message_max(0);  // the limit is kept here, where an oversized message is dropped
    l->ws.auto_fragment(false);
    std::weak_ptr<Core> weak = shared_from_this();
    l->ws.control_callback([weak, raw = l.get()](websocket::frame_type kind, beast::string_view payload) {
      const auto self = weak.lock();
      if (!self || raw->state == Link::State::ended) return;
      if (kind == websocket::frame_type::close) {
        raw->closeReceived = true;  // the read reports the close
        return;
      }
      // Informative only: not reported while the main queue has its fill of this connection.
      if (self->pending() > self->request.maxPendingBytes || raw->state != Link::State::open) return;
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
    l->reading = true;
    l->ws.async_read_some(l->buffer, kReadPiece, [self = shared_from_this(), l](error_code ec, std::size_t n) {
      l->reading = false;
      self->onRead(l, ec, n);
    });
  }

  // Whether the next read may start: not while the main queue or the outbox hold too much.
  // Once the owner has closed, reading goes on: nothing more is reported, and the server's
  // answer to the close is what ends the connection.
  bool mayRead(const std::shared_ptr<Link>& l) {
    if (l->state == Link::State::closing) return true;
    if (l->outboxBytes > request.maxPendingBytes) return false;  // a write's end resumes
    std::lock_guard lock(mutex);
    if (pendingBytes > request.maxPendingBytes) {
      readPaused = true;  // the main queue resumes, once it has handled enough
      return false;
    }
    return true;
  }

  void resumeReading() {
    const auto l = link;
    if (!l || l->reading || (l->state != Link::State::open && l->state != Link::State::closing)) return;
    if (mayRead(l)) read(l);
  }

  void onRead(const std::shared_ptr<Link>& l, error_code ec, std::size_t received) {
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
    l->messageBytes += received;
    if (!l->oversized && l->messageBytes > request.maxFrameBytes) l->oversized = true;
    if (l->oversized) l->buffer.consume(l->buffer.size());
    if (l->ws.is_message_done()) {
      if (l->oversized) {
        reportOversized(l);
      } else if (l->state == Link::State::open) {
        const auto payload = l->buffer.data();
        if (l->ws.got_text()) {
          emit(l, WebSocketEvent::textWith(beast::buffers_to_string(payload)));
        } else {
          std::vector<std::uint8_t> bytes(asio::buffer_size(payload));
          asio::buffer_copy(asio::buffer(bytes), payload);
          emit(l, WebSocketEvent::binaryWith(std::move(bytes)));
        }
      }
      l->buffer.consume(l->buffer.size());
      l->messageBytes = 0;
      l->oversized = false;
    }
    if (mayRead(l)) read(l);
  }

  void reportOversized(const std::shared_ptr<Link>& l) {
    if (l->silent) return;
    droppedFrames.write([&] {
      return "WebSocket: a " + std::string(l->ws.got_text() ? "text" : "binary") + " frame of " +
             std::to_string(l->messageBytes) + " bytes from " + (url ? url->authority() : std::string()) +
             " was dropped: the limit is " + std::to_string(request.maxFrameBytes) + " bytes.";
    });
  }

  void write(std::string bytes, bool binary) {
    if (!link || link->state != Link::State::open) return;
    link->outboxBytes += bytes.size();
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
                        l->outboxBytes -= l->outbox.front().bytes.size();
                        l->outbox.pop_front();
                        self->writeNext(l);
                        // Reading waits while the server takes nothing; half the bound frees it.
                        if (!l->reading && l->state == Link::State::open &&
                            l->outboxBytes <= self->request.maxPendingBytes / 2) {
                          self->resumeReading();
                        }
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
        armCloseDeadline(link);
        if (!link->writing) startClose(link);
        if (!link->reading) read(link);  // the server's answer ends the connection
        break;
      case Link::State::closing:
      case Link::State::ended:
        break;
    }
  }

  // Whatever the server does (stops reading, never answers the close), the socket is closed
  // within the time-out: what was written before the close and the handshake share it.
  void armCloseDeadline(const std::shared_ptr<Link>& l) {
    std::weak_ptr<Core> weakCore = shared_from_this();
    std::weak_ptr<Link> weakLink = l;
    l->closeDeadline = std::make_unique<dispatch::OneShotTimer>([weakCore, weakLink] {
      const auto self = weakCore.lock();
      if (!self) return;
      asio::post(self->io, [self, weakLink] {
        const auto l = weakLink.lock();
        if (l && l->state != Link::State::ended) self->end(l, WebSocketEvent::disconnectedWith("", l->closeCode));
      });
    });
    l->closeDeadline->arm(request.timeout);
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
    l->closeDeadline.reset();
    // A write under way still reads its frame until its handler runs: that one stays.
    l->outbox.erase(l->writing && !l->outbox.empty() ? std::next(l->outbox.begin()) : l->outbox.begin(),
                    l->outbox.end());
    l->outboxBytes = 0;
    droppedFrames.flush();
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

std::size_t WebSocket::pendingBytes() const { return core_->pending(); }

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
