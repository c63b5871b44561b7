#include "tools/mock-service/detail/ServerWebSocket.h"

#include <algorithm>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/stream_traits.hpp>

namespace tzsdk::mock {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using boost::system::error_code;

// What a client may send in one message; the stand-in takes anything a test makes it send.
constexpr std::size_t kMessageLimit = 64 * 1024 * 1024;
// Fragments of an oversized message: this many bytes of 'x' each.
constexpr std::size_t kFragmentBytes = 64 * 1024;

const std::string& fragment() {
  static const std::string bytes(kFragmentBytes, 'x');
  return bytes;
}

}  // namespace

// --- the side ------------------------------------------------------------------------------------

WebSocketSide::WebSocketSide(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebSocketSide::~WebSocketSide() = default;

std::size_t WebSocketSide::openConnections() const { return impl_->open.load(); }

void WebSocketSide::sendText(std::string text) { impl_->sendToAll({detail::Outgoing::Kind::text, std::move(text)}); }

void WebSocketSide::flood(std::string text, std::size_t count) {
  impl_->sendToAll({detail::Outgoing::Kind::flood, std::move(text), 1000, count});
}

void WebSocketSide::sendOversizedFrame(std::uint64_t bytes) {
  impl_->sendToAll({detail::Outgoing::Kind::oversized, {}, 1000, bytes});
}

void WebSocketSide::stopReading() { impl_->readingStopped = true; }

void WebSocketSide::resumeReading() {
  impl_->readingStopped = false;
  impl_->post(
      [impl = impl_.get()] { impl->forEach([](detail::ServerWebSocket& connection) { connection.resumeReading(); }); });
}

void WebSocketSide::Impl::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (!stopped_) asio::post(io, std::move(work));
}

void WebSocketSide::Impl::forEach(const std::function<void(detail::ServerWebSocket&)>& act) {
  const auto current = connections_;
  for (const auto& [id, weak] : current) {
    if (const auto connection = weak.lock()) act(*connection);
  }
}

void WebSocketSide::Impl::sendToAll(detail::Outgoing item) {
  post(
      [this, item = std::move(item)] { forEach([&](detail::ServerWebSocket& connection) { connection.send(item); }); });
}

void WebSocketSide::Impl::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  forEach([](detail::ServerWebSocket& connection) { connection.end(); });
}

std::size_t WebSocketSide::Impl::add(const std::shared_ptr<detail::ServerWebSocket>& connection) {
  connections_.emplace(++nextId_, connection);
  return nextId_;
}

void WebSocketSide::Impl::remove(std::size_t id) { connections_.erase(id); }

}  // namespace tzsdk::mock

namespace tzsdk::mock::detail {

using boost::system::error_code;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;

std::shared_ptr<ServerWebSocket> ServerWebSocket::make(WebSocketSide::Impl& side, ServerTlsStream stream) {
  auto connection = std::make_shared<ServerWebSocket>(side, std::move(stream));
  connection->id_ = side.add(connection);
  return connection;
}

ServerWebSocket::ServerWebSocket(WebSocketSide::Impl& side, ServerTlsStream stream)
    : side_(side), ws_(std::move(stream)) {}

void ServerWebSocket::accept(const UpgradeRequest& request, std::function<void(websocket::response_type&)> decorate,
                             Handlers handlers) {
  handlers_ = std::move(handlers);
  ws_.set_option(websocket::stream_base::timeout{std::chrono::seconds(5), websocket::stream_base::none(), false});
  ws_.set_option(
      websocket::stream_base::decorator([decorate = std::move(decorate)](websocket::response_type& response) {
        response.set(http::field::server, "tzsdk-mock-service");
        if (decorate) decorate(response);
      }));
  ws_.read_message_max(kMessageLimit);
  ws_.auto_fragment(false);
  ws_.async_accept(request, [self = shared_from_this()](error_code ec) {
    if (ec) return self->end();
    self->open_ = true;
    ++self->side_.open;
    if (self->handlers_.opened) self->handlers_.opened();
    if (self->ended_) return;
    self->read();
    if (!self->writing_) self->writeNext();
  });
}

void ServerWebSocket::send(Outgoing item) {
  if (ended_) return;
  outbox_.push_back(std::move(item));
  if (open_ && !writing_) writeNext();
}

void ServerWebSocket::resumeReading() {
  if (open_ && !ended_ && !reading_) read();
}

void ServerWebSocket::end() {
  if (ended_) return;
  const auto keepAlive = shared_from_this();  // the side may let go of this connection meanwhile
  ended_ = true;
  if (const auto ended = std::exchange(handlers_.ended, nullptr)) ended();
  handlers_ = {};
  if (open_) --side_.open;
  open_ = false;
  error_code ignored;
  beast::get_lowest_layer(ws_).shutdown(ServerSocket::shutdown_both, ignored);
  beast::get_lowest_layer(ws_).close(ignored);
  side_.remove(id_);
}

void ServerWebSocket::read() {
  if (side_.readingStopped) return;  // `resumeReading` starts again
  reading_ = true;
  ws_.async_read(buffer_, [self = shared_from_this()](error_code ec, std::size_t) {
    self->reading_ = false;
    self->onRead(ec);
  });
}

void ServerWebSocket::onRead(error_code ec) {
  if (ended_) return;
  if (ec == websocket::error::closed) {
    // The closing handshake has been answered.
    if (handlers_.closed) {
      handlers_.closed(static_cast<std::uint16_t>(ws_.reason().code), std::string(ws_.reason().reason.c_str()));
    }
    return end();
  }
  if (ec) return end();
  const bool text = ws_.got_text();
  std::string payload = beast::buffers_to_string(buffer_.data());
  buffer_.consume(buffer_.size());
  if (handlers_.received) handlers_.received(text, std::move(payload));
  if (!ended_) read();
}

void ServerWebSocket::writeNext() {
  if (outbox_.empty() || ended_) {
    writing_ = false;
    return;
  }
  writing_ = true;
  auto& item = outbox_.front();
  const auto done = [self = shared_from_this()](error_code ec, std::size_t) { self->written(ec); };
  switch (item.kind) {
    case Outgoing::Kind::text:
    case Outgoing::Kind::binary:
      ws_.text(item.kind == Outgoing::Kind::text);
      ws_.async_write(asio::buffer(item.payload), done);
      break;
    case Outgoing::Kind::flood:
      if (item.count == 0) {
        outbox_.pop_front();
        return writeNext();
      }
      ws_.text(true);
      ws_.async_write(asio::buffer(item.payload), done);
      break;
    case Outgoing::Kind::oversized:
      ws_.text(true);
      writeFragment();
      break;
    case Outgoing::Kind::close:
      ws_.async_close(websocket::close_reason(static_cast<websocket::close_code>(item.code), item.payload),
                      [self = shared_from_this()](error_code) {
                        // The pending read records the client's answer and ends the connection.
                        self->writing_ = false;
                      });
      break;
    case Outgoing::Kind::closeAndDrop: {
      // An unmasked close frame with the code and the reason (at most 123 bytes), written
      // below the WebSocket layer so that nothing waits for the client's answer.
      const std::string reason = item.payload.substr(0, 123);
      item.payload = std::string{'\x88', static_cast<char>(2 + reason.size()), static_cast<char>(item.code >> 8),
                                 static_cast<char>(item.code & 0xff)} +
                     reason;
      asio::async_write(ws_.next_layer(), asio::buffer(item.payload),
                        [self = shared_from_this()](error_code, std::size_t) { self->end(); });
      break;
    }
    case Outgoing::Kind::drop:
      end();
      break;
    case Outgoing::Kind::dropMidFrame:
      // A text frame header announcing 1000 bytes, and only 10 of them.
      item.payload = std::string("\x81\x7e\x03\xe8", 4) + "0123456789";
      asio::async_write(ws_.next_layer(), asio::buffer(item.payload),
                        [self = shared_from_this()](error_code, std::size_t) { self->end(); });
      break;
  }
}

void ServerWebSocket::writeFragment() {
  auto& item = outbox_.front();
  const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(item.count, kFragmentBytes));
  item.count -= piece;
  ws_.async_write_some(item.count == 0, asio::buffer(fragment().data(), piece),
                       [self = shared_from_this()](error_code ec, std::size_t) { self->written(ec); });
}

void ServerWebSocket::written(error_code ec) {
  if (ended_) return;
  if (ec) return end();
  auto& item = outbox_.front();
  if (item.kind == Outgoing::Kind::flood && --item.count > 0) {
    ws_.async_write(asio::buffer(item.payload),
                    [self = shared_from_this()](error_code ec, std::size_t) { self->written(ec); });
    return;
  }
  if (item.kind == Outgoing::Kind::oversized && item.count > 0) return writeFragment();
  outbox_.pop_front();
  writeNext();
}

}  // namespace tzsdk::mock::detail
