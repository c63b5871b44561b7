#pragma once

// The stand-in's one WebSocket server connection, which its chat, speech and conference sides
// all build on: Asio and Beast types, so not part of the service's public headers.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "tools/mock-service/WebSocketSide.h"

namespace tzsdk::mock::detail {

using ServerSocket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, boost::asio::io_context::executor_type>;
using ServerTlsStream = boost::beast::ssl_stream<ServerSocket>;
using UpgradeRequest = boost::beast::http::request<boost::beast::http::string_body>;

class ServerWebSocket;

// What a side sends on one connection, in order.
struct Outgoing {
  enum class Kind {
    text,
    binary,
    close,         // the closing handshake with `code` and `payload` as reason
    closeAndDrop,  // a close frame, then the TCP connection ends at once: no answer awaited
    drop,          // the TCP connection ends without a closing handshake
    dropMidFrame,  // half a frame, then the TCP connection ends
    flood,         // `count` text frames of `payload`
    oversized,     // one text message of `count` bytes, in fragments
  };
  Kind kind = Kind::text;
  std::string payload;
  std::uint16_t code = 1000;
  std::uint64_t count = 0;
};

}  // namespace tzsdk::mock::detail

namespace tzsdk::mock {

// The connections of one side: counted, reachable for the acts of WebSocketSide. Connections
// are registered and served on the service's I/O thread.
class WebSocketSide::Impl {
 public:
  explicit Impl(boost::asio::io_context& io) : io(io) {}

  boost::asio::io_context& io;
  std::atomic<std::size_t> open{0};
  std::atomic<bool> readingStopped{false};

  // Onto the I/O thread, unless the service has stopped.
  void post(std::function<void()> work);
  // I/O thread: every registered connection, over a copy (one may end meanwhile).
  void forEach(const std::function<void(detail::ServerWebSocket&)>& act);
  // I/O thread, as the service stops: every connection ends, no act reaches the thread any more.
  void stop();
  void sendToAll(detail::Outgoing item);

  // I/O thread only.
  std::size_t add(const std::shared_ptr<detail::ServerWebSocket>& connection);
  void remove(std::size_t id);

 private:
  std::mutex mutex_;  // guards `stopped_`
  bool stopped_ = false;
  std::map<std::size_t, std::weak_ptr<detail::ServerWebSocket>> connections_;
  std::size_t nextId_ = 0;
};

}  // namespace tzsdk::mock

namespace tzsdk::mock::detail {

// One WebSocket connection the stand-in accepted, whichever side serves it: the upgrade, a read
// loop that hands each whole frame to the side, and one queue for everything sent, in order,
// scripted misbehaviour included. The side keeps the connection; it ends once (on an error,
// the client's close, a drop, or `end()`), and the side hears of it before it counts as
// closed. I/O thread only.
class ServerWebSocket : public std::enable_shared_from_this<ServerWebSocket> {
 public:
  struct Handlers {
    std::function<void()> opened;                                        // the upgrade was answered
    std::function<void(bool text, std::string payload)> received;        // one whole frame
    std::function<void(std::uint16_t code, std::string reason)> closed;  // the client closed
    std::function<void()> ended;                                         // once, before the count drops
  };

  static std::shared_ptr<ServerWebSocket> make(WebSocketSide::Impl& side, ServerTlsStream stream);
  ServerWebSocket(WebSocketSide::Impl& side, ServerTlsStream stream);

  // Answers the upgrade; `decorate` completes the response (its Server field is set).
  void accept(const UpgradeRequest& request, std::function<void(boost::beast::websocket::response_type&)> decorate,
              Handlers handlers);
  // Queued before the upgrade is answered, it goes out right after.
  void send(Outgoing item);
  void resumeReading();
  void end();
  bool isOpen() const { return open_; }

 private:
  void read();
  void onRead(boost::system::error_code ec);
  void writeNext();
  void written(boost::system::error_code ec);
  void writeFragment();

  WebSocketSide::Impl& side_;
  std::size_t id_ = 0;
  boost::beast::websocket::stream<ServerTlsStream> ws_;
  boost::beast::flat_buffer buffer_;
  Handlers handlers_;
  std::deque<Outgoing> outbox_;
  bool writing_ = false;
  bool reading_ = false;
  bool open_ = false;
  bool ended_ = false;
};

}  // namespace tzsdk::mock::detail
