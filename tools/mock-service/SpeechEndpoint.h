#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "tools/mock-service/SpeechScript.h"
#include "tools/mock-service/WebSocketSide.h"

namespace tzsdk::mock {

using SpeechTlsStream = boost::beast::ssl_stream<
    boost::asio::basic_stream_socket<boost::asio::ip::tcp, boost::asio::io_context::executor_type>>;

// The stand-in's speech side: the real-time speech-recognition service's WebSocket API on
// the stand-in's port. Every connection is upgraded; one whose signature does not hold under
// the credentials (or whose application or secret id differ) is answered with code 4002 and
// closed, one that lacks a parameter with 4001. Otherwise it is answered and served as the
// script says, and what it sends is recorded: each frame of sound with its size and time.
//
// `accept` and `stop` run on the stand-in's I/O thread; the rest may be called from any thread.
class SpeechEndpoint {
 public:
  // Runs work on the I/O thread once the service's clock reaches a time.
  using Schedule = std::function<void(dispatch::TimePoint, std::function<void()>)>;

  static constexpr std::string_view kPathPrefix = "/asr/v2/";
  static bool serves(std::string_view path) { return path.rfind(kPathPrefix, 0) == 0; }

  SpeechEndpoint(boost::asio::io_context& io, std::shared_ptr<dispatch::Clock> clock, Schedule at,
                 SpeechCredentials credentials);
  ~SpeechEndpoint();

  void accept(SpeechTlsStream stream, boost::beast::http::request<boost::beast::http::string_body> request);
  void stop();

  const SpeechCredentials& credentials() const { return credentials_; }
  void setScript(SpeechScript script);
  SpeechScript script() const;
  std::vector<SpeechSession> sessions() const;
  std::size_t openConnections() const;
  WebSocketSide& sockets() { return sockets_; }
  void clearRecords();
  // To every open connection, after what is queued for it.
  void sendText(std::string text);
  void closeAll(std::uint16_t code);

  class Connection;

 private:
  friend class Connection;
  template <class F>
  void updateSession(std::size_t index, F&& change);

  boost::asio::io_context& io_;
  const std::shared_ptr<dispatch::Clock> clock_;
  const Schedule at_;
  const SpeechCredentials credentials_;

  mutable std::mutex mutex_;  // guards the two below
  SpeechScript script_;
  std::map<std::size_t, SpeechSession> sessions_;  // by connection number
  std::size_t nextId_ = 0;

  std::map<std::size_t, std::shared_ptr<Connection>> connections_;  // I/O thread only
  bool stopping_ = false;  // I/O thread only
  const std::shared_ptr<WebSocketSide::Impl> socketSide_;
  WebSocketSide sockets_;
};

}  // namespace tzsdk::mock
