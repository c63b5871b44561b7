/*
 * Runs a TLS HTTP/1.1 test service on one I/O thread. startListening makes a CA and a server
 * certificate, writes the CA's PEM to a file, binds, builds the conference, figure and speech
 * parts, then starts the thread. Each accepted socket becomes an HttpConnection: upgrades go to
 * the conference side, the speech endpoint or the chat side, and plain requests go through
 * decideHttp, which picks a queued, standing or default reply and records the request under the
 * mutex. Delayed replies and chat answers go through at(), which waits on a serial queue running
 * on the service's clock and then posts back to the I/O thread. Public members either lock the
 * mutex to read or change scripts and records, or post to the I/O thread and wait. stop runs the
 * shutdown on the I/O thread, waits for it, drops the timers, then stops and joins.
 */
#include "tools/mock-service/MockService.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "platform/crypto/SecureRandom.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/SystemClock.h"
#include "tools/mock-service/CertificateAuthority.h"
#include "tools/mock-service/detail/QueryItems.h"
#include "tools/mock-service/detail/ServerWebSocket.h"
#include "tools/mock-service/detail/SocketIoRouting.h"
#include "tools/mock-service/SpeechEndpoint.h"

namespace tzsdk::mock {
namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using boost::system::error_code;
// Concrete executor types, not the type-erased default: much less template code to compile.
using Executor = asio::io_context::executor_type;
using Socket = asio::basic_stream_socket<tcp, Executor>;
using Acceptor = asio::basic_socket_acceptor<tcp, Executor>;
using TlsStream = beast::ssl_stream<Socket>;

// A request whose body is larger makes the read fail, and onRead closes that connection.
constexpr std::size_t kBodyLimit = 64 * 1024 * 1024;


template <class Fields>
std::vector<net::HeaderField> fieldsOf(const Fields& fields) {
  std::vector<net::HeaderField> out;
  for (const auto& field : fields) {
    out.push_back({std::string(field.name_string()), std::string(field.value())});
  }
  return out;
}

// The target is split at its first '?': "/a?b=1" gives path "/a" and query "b=1"; with no '?',
// substr(0, npos) keeps the whole target and the query is empty.
RecordedRequest recordOf(const http::request<http::string_body>& request) {
  RecordedRequest record;
  record.method = std::string(request.method_string());
  const std::string target(request.target());
  record.target = target;
  const auto question = target.find('?');
  record.path = target.substr(0, question);
  record.query = question == std::string::npos ? "" : target.substr(question + 1);
  record.headers = fieldsOf(request);
  record.body = request.body();
  return record;
}

// Eight random bytes become sixteen lowercase hex characters, high nibble first (0xA3 gives "a3"),
// so services started side by side are unlikely to pick the same file.
std::string randomTempName() {
  std::uint8_t bytes[8] = {};
  crypto::SecureRandom::fill(bytes);
  std::string name = "tzsdk-mock-ca-";
  for (const auto b : bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    name += kHex[b >> 4];
    name += kHex[b & 0xF];
  }
  return name + ".pem";
}

// "faqHttpResponse" is added only when the script sets an FAQ reply.
nlohmann::json talkFrame(std::string_view type, const std::string& id, const std::string& content,
                         const std::optional<nlohmann::json>& faqReply) {
  nlohmann::json frame = {{"id", id}, {"type", type}, {"content", content}};
  if (faqReply) frame["faqHttpResponse"] = *faqReply;
  return frame;
}

}  // namespace

// --- value helpers ---------------------------------------------------------------------------

std::map<std::string, std::string> RecordedRequest::queryItems() const {
  return detail::queryItems(query);
}

std::optional<nlohmann::json> RecordedRequest::jsonBody() const {
  // Parsed without exceptions: malformed text, an empty body included, yields a discarded value
  // and so nullopt.
  auto parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

std::optional<nlohmann::json> ChatFrame::json() const {
  // Binary and close frames never parse, whatever their payload.
  if (kind != Kind::text) return std::nullopt;
  auto parsed = nlohmann::json::parse(payload, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

// The envelope's code and the HTTP status are set apart, so a reply may carry code 401 under
// status 200 or both as 401; "data" appears only when given.
HttpReply HttpReply::envelope(std::int64_t code, std::string message, std::optional<nlohmann::json> data,
                              unsigned status) {
  nlohmann::json body = {{"code", code}, {"message", std::move(message)}};
  if (data) body["data"] = std::move(*data);
  HttpReply reply;
  reply.status = status;
  reply.body = body.dump();
  return reply;
}

HttpReply HttpReply::success(nlohmann::json data) { return envelope(200, "success", std::move(data)); }

HttpReply HttpReply::raw(unsigned status, std::string body) {
  HttpReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

// A reply with answer off and no hang-up: onRead parks the connection and never writes to it.
HttpReply HttpReply::never() {
  HttpReply reply;
  reply.answer = false;
  return reply;
}

// The connection is closed at once and no response is written.
HttpReply HttpReply::hangUpWithoutAnswer() {
  HttpReply reply;
  reply.answer = false;
  reply.hangUp = true;
  return reply;
}

nlohmann::json ChannelDetail::toJson() const {
  return {{"appId", appId},   {"channelId", channelId}, {"cloudServiceType", cloudServiceType},
          {"owtStreamId", owtStreamId}, {"token", token}, {"userId", userId},
          {"virtualHumanId", virtualHumanId}};
}

nlohmann::json MockService::defaultResourceList() {
  return nlohmann::json::array(
      {{{"resourceId", "mock-resource-1"}, {"companyId", "mock-company"}, {"status", 0}}});
}

// `number` comes from sessionCounter, so the first default session is "mock-session-1".
nlohmann::json MockService::defaultSession(int number) {
  return {{"sessionId", "mock-session-" + std::to_string(number)},
          {"token", "mock-session-token"},
          {"companyId", "mock-company"}};
}

nlohmann::json MockService::defaultProjectInfo() {
  return {{"companyId", "mock-company"},
          {"coverUrl", "https://127.0.0.1/cover.png"},
          {"dataJson",
           {{"canvasData",
             {{"orvScenes", {{"virtualHuman", {{"attributes", {{"Width", 720}, {"Height", 1280}}}}}}}}}}}};
}

nlohmann::json MockService::defaultRtcConfig() {
  return {{"appId", "mock-app"},   {"appKey", "mock-app-key"}, {"channelId", "mock-channel"},
          {"token", "mock-rtc-token"}, {"userId", "mock-user"},  {"alpha", true},
          {"multiInstanceMode", false}};
}

nlohmann::json MockService::defaultFaqAnswer() {
  return {{"replyText", "您好，我是模拟服务的回答。"}, {"from", "faq"}, {"sessionEnd", false}};
}

nlohmann::json MockService::defaultHandshakeError() {
  return {{"code", 4001}, {"message", "mock handshake error"}};
}

// --- the service -----------------------------------------------------------------------------

class HttpConnection;
class ChatConnection;

class MockService::Impl {
 public:
  // Without a clock in the options, the service runs on the system clock.
  explicit Impl(Options opts)
      : options(std::move(opts)),
        clock(options.clock ? options.clock : dispatch::SystemClock::shared()),
        signature(options.signature) {}

  Options options;
  const std::shared_ptr<dispatch::Clock> clock;  // the service's
  std::string caFile;
  std::string caPem;
  bool ownsCaFile = false;

  ssl::context tls{ssl::context::tls_server};  // declared before the I/O context: outlives it
  // A concurrency hint of one: only the service's thread runs this context.
  asio::io_context io{1};
  Acceptor acceptor{io};
  std::thread thread;
  std::unique_ptr<dispatch::SerialQueue> timers;  // delays, on the service's clock
  std::unique_ptr<ConferenceServer> conference;   // its routing is on with Options::conference
  std::shared_ptr<FigureMedia> figure;            // Options::figure; the conference side holds it too
  std::unique_ptr<SpeechEndpoint> speech;

  mutable std::mutex mutex;  // guards the block below
  std::string signature;
  // Per-path queues of one-shot replies, taken before any standing reply; the transparent
  // comparator allows lookups by views.
  std::map<std::string, std::deque<HttpReply>, std::less<>> queued;
  // Answers every request on its path until replaced or reset.
  std::map<std::string, HttpReply, std::less<>> standing;
  ChatScript script;
  std::vector<RecordedRequest> httpRecords;
  std::vector<RecordedRequest> chatRecords;
  std::vector<ChatFrame> frames;
  std::size_t connections = 0;
  // Raised for each default session reply.
  int sessionCounter = 0;

  // I/O thread only.
  std::vector<std::weak_ptr<HttpConnection>> httpConnections;
  // These shared pointers keep parked connections alive, since no pending operation holds them,
  // until stop clears the list.
  std::vector<std::shared_ptr<HttpConnection>> parked;  // requests never answered
  // Owns each chat connection; its socket handlers hold only weak pointers, so erasing an entry
  // ends the connection object.
  std::map<int, std::shared_ptr<ChatConnection>> chats;
  int nextChatId = 0;
  // Shared by every chat socket; its open count is read from any thread.
  std::shared_ptr<WebSocketSide::Impl> chatSockets = std::make_shared<WebSocketSide::Impl>(io);
  std::unique_ptr<WebSocketSide> chatSide = std::make_unique<WebSocketSide>(chatSockets);
  std::uint16_t boundPort = 0;
  // Set on the I/O thread by stop; handlers that see it start no new work.
  bool stopping = false;

  Expected<bool> startListening();
  void accept();
  void stop();

  dispatch::TimePoint now() const { return clock->now(); }

  // Runs `work` on the I/O thread once the service's clock reaches `due`, after the handler
  // running now. Delays count from when the service received what they answer, read before
  // that was recorded: a test that sees the record and then moves the clock on by the delay
  // always releases the answer.
  void at(dispatch::TimePoint due, std::function<void()> work) {
    if (due <= now()) {
      asio::post(io, std::move(work));
      return;
    }
    // The timer queue only hands the work back to the I/O thread; stop resets `timers` once
    // nothing on that thread can call at() any more.
    timers->postAt(due, [this, work = std::move(work)]() mutable { asio::post(io, std::move(work)); });
  }

  // The reply, and when the request counts as received.
  std::pair<HttpReply, dispatch::TimePoint> decideHttp(RecordedRequest record);
  HttpReply decideHttpReply(const RecordedRequest& record);  // the mutex held
  std::optional<HttpReply> decideChatHandshake(const RecordedRequest& record);
  void acceptChat(TlsStream stream, http::request<http::string_body> request);
  void react(ChatConnection& chat, const std::string& text, dispatch::TimePoint receivedAt);
  // When the frame counts as received.
  dispatch::TimePoint recordFrame(ChatFrame frame) {
    std::lock_guard lock(mutex);
    // The time is read under the same lock as the push, so a reader who sees the frame sees it
    // after its receipt time was taken.
    const auto receivedAt = now();
    frames.push_back(std::move(frame));
    return receivedAt;
  }
};

// One TLS connection speaking HTTP/1.1; an upgrade request hands it over to the chat side.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(MockService::Impl& service, Socket socket)
      : service_(service), stream_(std::move(socket), service.tls) {}

  void start() {
    // No Nagle delay, so small replies and frames go out at once.
    beast::get_lowest_layer(stream_).set_option(tcp::no_delay(true));
    // A failed TLS handshake starts no read, and the connection ends when its last reference goes.
    stream_.async_handshake(ssl::stream_base::server, [self = shared_from_this()](error_code ec) {
      if (!ec) self->read();
    });
  }

  void close() {
    // Errors are ignored: the socket may already be shut down or closed.
    error_code ignored;
    beast::get_lowest_layer(stream_).shutdown(Socket::shutdown_both, ignored);
    beast::get_lowest_layer(stream_).close(ignored);
  }

  // Ends the connection if it waits for its next request, optionally after a close_notify.
  void closeIfIdle(bool notify) {
    // Connections writing a reply or parked are left alone; only one waiting for its next request
    // is closed.
    if (!awaitingRequest_) return;
    if (notify) {
      // The close_notify is written as the shutdown starts; the answer it waits for never
      // comes, as the connection closes right after.
      stream_.async_shutdown([self = shared_from_this()](error_code) {});
    }
    close();
  }

 private:
  void read() {
    awaitingRequest_ = true;
    // A parser reads a single message, so each request gets a fresh one, with the body limit set
    // again.
    parser_.emplace();
    parser_->body_limit(kBodyLimit);
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](error_code ec, std::size_t) {
      self->onRead(ec);
    });
  }

  void onRead(error_code ec) {
    awaitingRequest_ = false;
    // A stopping service answers nothing more, even a request already read.
    if (ec || service_.stopping) return close();
    auto request = parser_->release();
    auto record = recordOf(request);
    const bool keepAlive = request.keep_alive();
    // Conference upgrades are routed only when the option is on and the path matches exactly; a
    // refused handshake gets its reply and the connection then closes.
    if (websocket::is_upgrade(request) && service_.options.conference && record.path == ConferenceServer::kPath) {
      if (auto refusal = detail::refuseSocketIo(*service_.conference, record)) return respond(std::move(*refusal), false);
      return detail::acceptSocketIo(*service_.conference, std::move(stream_), std::move(request));
    }
    if (websocket::is_upgrade(request) && SpeechEndpoint::serves(record.path)) {
      return service_.speech->accept(std::move(stream_), std::move(request));
    }
    // Every other upgrade counts as a chat handshake whatever its path; decideChatHandshake
    // answers a wrong path with 404.
    if (websocket::is_upgrade(request)) {
      if (auto refusal = service_.decideChatHandshake(record)) {
        return respond(std::move(*refusal), false);
      }
      return service_.acceptChat(std::move(stream_), std::move(request));
    }
    auto [reply, receivedAt] = service_.decideHttp(std::move(record));
    if (!reply.answer) {
      // A parked connection starts no further read, so it stays open and silent until the service
      // stops.
      if (reply.hangUp) return close();
      service_.parked.push_back(shared_from_this());
      return;
    }
    // The delay counts from receipt, not from now: received at 10 s with a 2 s delay, the reply is
    // due at 12 s even if the test moved the clock to 11 s first.
    const auto due = receivedAt + reply.delay;
    service_.at(due, [self = shared_from_this(), reply = std::move(reply), keepAlive]() mutable {
      self->respond(std::move(reply), keepAlive);
    });
  }

  void respond(HttpReply reply, bool keepAlive) {
    // Once stopping, the connection closes instead of writing the reply.
    if (service_.stopping) return close();
    response_ = {};
    response_.version(11);
    response_.result(reply.status);
    response_.set(http::field::server, "tzsdk-mock-service");
    response_.set(http::field::content_type, "application/json");
    for (const auto& field : reply.headers) response_.set(field.name, field.value);
    // A reply asking to close the connection overrides the client's keep-alive.
    keepAlive_ = keepAlive && !reply.closeConnection;
    response_.keep_alive(keepAlive_);
    response_.body() = std::move(reply.body);
    // Sets Content-Length from the body.
    response_.prepare_payload();
    http::async_write(stream_, response_, [self = shared_from_this()](error_code ec, std::size_t) {
      // After the write, the connection either closes or waits for its next request.
      if (ec || !self->keepAlive_) return self->close();
      self->read();
    });
  }

  MockService::Impl& service_;
  TlsStream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::response<http::string_body> response_;
  bool keepAlive_ = true;
  bool awaitingRequest_ = false;
};

// One chat connection: the service's protocol over one shared WebSocket connection, which
// sends everything in order, scripted answers, texts, closes and drops alike.
class ChatConnection : public std::enable_shared_from_this<ChatConnection> {
 public:
  ChatConnection(MockService::Impl& service, int id, std::shared_ptr<detail::ServerWebSocket> socket)
      : service_(service), id_(id), socket_(std::move(socket)) {}

  int id() const { return id_; }
  // Raised by each "answer" and "break"; a scheduled "last_frame" carries the value it saw and is
  // dropped if it changed.
  std::uint64_t talkGeneration = 0;
  // The talk whose "last_frame" is still pending, which a "break" closes.
  std::optional<std::pair<std::string, std::string>> currentTalk;  // id, content

  void accept(const http::request<http::string_body>& request, std::string protocol) {
    // Handlers hold weak pointers, so once `chats` lets go of this connection they do nothing.
    const std::weak_ptr<ChatConnection> weak = shared_from_this();
    detail::ServerWebSocket::Handlers handlers;
    handlers.received = [weak](bool text, std::string payload) {
      if (const auto self = weak.lock()) self->onFrame(text, std::move(payload));
    };
    // The peer's close frame is recorded with its code and reason.
    handlers.closed = [weak](std::uint16_t code, std::string reason) {
      if (const auto self = weak.lock()) {
        self->service_.recordFrame({self->id_, ChatFrame::Kind::close, std::move(reason), code});
      }
    };
    // The socket is finished: the map entry, the last strong reference, is removed.
    handlers.ended = [weak] {
      if (const auto self = weak.lock()) self->service_.chats.erase(self->id_);
    };
    socket_->accept(
        request,
        [protocol = std::move(protocol)](websocket::response_type& response) {
          // Echoes the client's requested subprotocol, which decideChatHandshake already required
          // to equal the signature.
          response.set(http::field::sec_websocket_protocol, protocol);
        },
        std::move(handlers));
  }

  // The client may take the connection as open, and the test act on it, before the accept's
  // completion runs here: what is queued meanwhile goes out right after the handshake.
  void enqueue(detail::Outgoing item) { socket_->send(std::move(item)); }
  void end() { socket_->end(); }

 private:
  // Every frame is recorded first; only text frames reach react, with the receipt time taken by
  // the record.
  void onFrame(bool text, std::string payload) {
    const auto receivedAt =
        service_.recordFrame({id_, text ? ChatFrame::Kind::text : ChatFrame::Kind::binary, payload, 0});
    if (text) service_.react(*this, payload, receivedAt);
  }

  MockService::Impl& service_;
  const int id_;
  const std::shared_ptr<detail::ServerWebSocket> socket_;
};

// Certificates, CA file, TLS context and listening socket come first, then the conference, figure
// and speech parts, then the thread; any failure returns early and start() then calls stop().
Expected<bool> MockService::Impl::startListening() {
  auto authority = CertificateAuthority::create("TZSDK mock service CA");
  if (!authority) return unexpected(authority.error());
  auto identity = authority->issueServerCertificate({"localhost"}, {"127.0.0.1", "::1"});
  if (!identity) return unexpected(identity.error());
  caPem = authority->certificatePem();

  caFile = options.caFile;
  // With no CA path given, a random temporary file is used, and stop removes it.
  if (caFile.empty()) {
    caFile = (std::filesystem::temp_directory_path() / randomTempName()).string();
    ownsCaFile = true;
  }
  {
    std::ofstream out(caFile, std::ios::binary | std::ios::trunc);
    out << caPem;
    // The stream's state after writing catches both a file that could not be opened and a failed
    // write.
    if (!out) return unexpected("cannot write the CA file " + caFile);
  }

  error_code ec;
  tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3, ec);
  tls.use_certificate_chain(asio::buffer(identity->certificatePem), ec);
  // The key is loaded only if the chain loaded, so `ec` holds the first failure.
  if (!ec) tls.use_private_key(asio::buffer(identity->privateKeyPem), ssl::context::pem, ec);
  if (ec) return unexpected("cannot load the server certificate: " + ec.message());

  const auto address = asio::ip::make_address(options.bindAddress, ec);
  if (ec) return unexpected("bad bind address " + options.bindAddress);
  const tcp::endpoint endpoint(address, options.port);
  acceptor.open(endpoint.protocol(), ec);
  // Each step runs only if the ones before it succeeded, so one message reports the first error.
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return unexpected("cannot listen on " + options.bindAddress + ": " + ec.message());
  // With port 0 the system picks a port; boundPort records the one actually bound.
  boundPort = acceptor.local_endpoint().port();

  timers = std::make_unique<dispatch::SerialQueue>("tzsdk.mock.timer", clock);
  // The conference side shares the I/O context, the delay scheduler and the clock, names the
  // service by its bound host and port, and reads the chat script's channel detail under the
  // mutex.
  conference = detail::makeConferenceServer(
      {io, [this](dispatch::TimePoint due, std::function<void()> work) { at(due, std::move(work)); }, clock,
       options.bindAddress + ":" + std::to_string(boundPort), [this] {
         std::lock_guard lock(mutex);
         return script.channelDetail;
       }});
  // The chat script's channel detail carries an issued token, so a client that reads it from
  // "rtc_open_info" can log in.
  if (options.conference) script.channelDetail.token = conference->issueToken();
  // The figure is made only with the conference side on; the announced video size and rate then
  // follow the figure's options.
  if (options.conference && options.figure) {
    figure = FigureMedia::make(*options.figure);
    conference->setMedia(figure->hooks());
    auto announced = conference->script();
    announced.videoWidth = options.figure->width;
    announced.videoHeight = options.figure->height;
    announced.frameRate = options.figure->frameRate;
    conference->setScript(announced);
  }
  speech = std::make_unique<SpeechEndpoint>(
      io, clock, [this](dispatch::TimePoint due, std::function<void()> work) { at(due, std::move(work)); },
      options.speech);
  // The first accept is queued before the thread starts running the context.
  accept();
  thread = std::thread([this] { io.run(); });
  return true;
}

void MockService::Impl::accept() {
  // Each accepted socket is counted; on an error or once stopping, no further accept is queued,
  // which ends the loop.
  acceptor.async_accept([this](error_code ec, Socket socket) {
    if (ec || stopping) return;
    {
      std::lock_guard lock(mutex);
      ++connections;
    }
    auto connection = std::make_shared<HttpConnection>(*this, std::move(socket));
    // Expired entries are pruned on each accept, so the list holds only live connections and those
    // not yet collected.
    std::erase_if(httpConnections, [](const auto& weak) { return weak.expired(); });
    httpConnections.push_back(connection);
    connection->start();
    accept();
  });
}

void MockService::Impl::stop() {
  // Joinable only if startListening got as far as the thread; after a failed start only the CA
  // file is removed.
  if (thread.joinable()) {
    std::promise<void> closed;
    // The shutdown runs on the I/O thread, where the connection lists belong; `closed` is taken by
    // reference because this thread waits on it before returning.
    asio::post(io, [this, &closed] {
      stopping = true;
      error_code ignored;
      acceptor.close(ignored);
      for (auto& weak : httpConnections) {
        if (auto connection = weak.lock()) connection->close();
      }
      // Parked connections were already closed through the list above; clearing lets them go.
      parked.clear();
      if (conference) detail::stopConferenceServer(*conference);
      chatSockets->stop();
      if (speech) speech->stop();
      closed.set_value();
    });
    closed.get_future().wait();
    // Nothing on the I/O thread schedules delayed work any more; what is pending is dropped.
    timers.reset();
    // Ends run() even with handlers still queued, so the join returns.
    io.stop();
    thread.join();
  }
  // Runs after a failed start as well, removing a CA file already written.
  if (ownsCaFile) {
    std::error_code ignored;
    std::filesystem::remove(caFile, ignored);
  }
}

// The reply is chosen and the request recorded under one lock, with the receipt time read in it.
std::pair<HttpReply, dispatch::TimePoint> MockService::Impl::decideHttp(RecordedRequest record) {
  std::lock_guard lock(mutex);
  const auto receivedAt = now();
  auto reply = decideHttpReply(record);
  httpRecords.push_back(std::move(record));
  return {std::move(reply), receivedAt};
}

HttpReply MockService::Impl::decideHttpReply(const RecordedRequest& record) {
  const auto& path = record.path;
  const auto presented = record.header("signature");
  // The signature is checked first: a wrong one gets 401 and leaves queued replies unconsumed.
  if (presented != signature) return HttpReply::envelope(401, "invalid signature", std::nullopt, 401);
  // A path whose queue is empty falls through to its standing reply, then to the defaults.
  if (auto it = queued.find(path); it != queued.end() && !it->second.empty()) {
    auto reply = std::move(it->second.front());
    it->second.pop_front();
    return reply;
  }
  if (auto it = standing.find(path); it != standing.end()) return it->second;
  if (path == MockService::kResourceListPath) return HttpReply::success(MockService::defaultResourceList());
  if (path == MockService::kSessionCreatePath) {
    // Each default session gets the next number: 1, 2, 3...
    return HttpReply::success(MockService::defaultSession(++sessionCounter));
  }
  if (path == MockService::kRtcStartPath) return HttpReply::success(MockService::defaultProjectInfo());
  if (path == MockService::kRtcConfigPath) return HttpReply::success(MockService::defaultRtcConfig());
  if (path == MockService::kFaqAskPath) return HttpReply::success(MockService::defaultFaqAnswer());
  if (path == MockService::kHandshakeErrorPath) {
    return HttpReply::success(MockService::defaultHandshakeError());
  }
  // Unknown paths get 404 as both code and status.
  return HttpReply::envelope(404, "not found", std::nullopt, 404);
}

std::optional<HttpReply> MockService::Impl::decideChatHandshake(const RecordedRequest& record) {
  std::lock_guard lock(mutex);
  // Every chat handshake is recorded, refused ones included.
  chatRecords.push_back(record);
  if (record.path != MockService::kChatPath) return HttpReply::envelope(404, "not found", std::nullopt, 404);
  const auto query = record.queryItems();
  const auto session = query.find("sessionId");
  const auto scope = query.find("scope");
  // The handshake needs a non-empty sessionId and scope exactly "public"; a missing field and a
  // wrong one both get 400.
  if (session == query.end() || session->second.empty() || scope == query.end() ||
      scope->second != "public") {
    return HttpReply::envelope(400, "sessionId and scope=public are required", std::nullopt, 400);
  }
  // The requested subprotocol must equal the signature, or the handshake gets 401.
  if (record.header("Sec-WebSocket-Protocol") != signature) {
    return HttpReply::envelope(401, "invalid signature", std::nullopt, 401);
  }
  return std::nullopt;
}

void MockService::Impl::acceptChat(TlsStream stream, http::request<http::string_body> request) {
  const auto protocol = std::string(request[http::field::sec_websocket_protocol]);
  // Chat ids start at 1 and are never reused within a run.
  auto chat = std::make_shared<ChatConnection>(*this, ++nextChatId,
                                               detail::ServerWebSocket::make(*chatSockets, std::move(stream)));
  // The connection is in the map before its handshake starts, so the `ended` handler always finds
  // its entry.
  chats.emplace(chat->id(), chat);
  chat->accept(request, protocol);
}

void MockService::Impl::react(ChatConnection& chat, const std::string& text,
                              dispatch::TimePoint receivedAt) {
  // Text that is not a JSON object is recorded but gets no answer; missing or non-string fields
  // read as empty strings.
  const auto message = nlohmann::json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return;
  const auto field = [&](const char* key) {
    const auto it = message.find(key);
    return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const auto type = field("type");
  const auto id = field("id");
  // The script is copied under the lock so the answers are built without holding it.
  ChatScript current;
  {
    std::lock_guard lock(mutex);
    current = script;
  }
  using Kind = detail::Outgoing::Kind;
  if (type == "rtc_open" && current.answerRtcOpen) {
    const nlohmann::json info = {{"id", id},
                                 {"type", "rtc_open_info"},
                                 {"content", ""},
                                 {"channelDetailResponse", current.channelDetail.toJson()}};
    chat.enqueue({Kind::text, info.dump()});
  } else if (type == "answer" && current.answerTalk) {
    const auto content = field("text");
    const auto generation = ++chat.talkGeneration;
    chat.currentTalk = {id, content};
    chat.enqueue({Kind::text, talkFrame("first_frame", id, content, current.faqReply).dump()});
    if (figure) figure->setTalking(true);
    std::weak_ptr<ChatConnection> weak = chat.shared_from_this();
    // The "last_frame" is due lastFrameDelay after receipt. It is dropped if the connection is
    // gone or a newer "answer" or "break" came: answer A takes generation 1, answer B generation
    // 2, so A's timer sees 2 and sends nothing, and only B's "last_frame" goes out.
    at(receivedAt + current.lastFrameDelay, [this, weak, generation, id, content, faq = current.faqReply] {
      const auto target = weak.lock();
      if (!target || target->talkGeneration != generation) return;
      target->currentTalk.reset();
      target->enqueue({Kind::text, talkFrame("last_frame", id, content, faq).dump()});
      if (figure) figure->setTalking(false);
    });
  } else if (type == "break" && current.answerTalk) {
    ++chat.talkGeneration;  // the pending "last_frame" of the interrupted talk is not sent
    // A "break" with no talk pending still gets a "last_frame", carrying the break's own id and
    // empty content.
    const auto talk = chat.currentTalk.value_or(std::make_pair(id, std::string()));
    chat.currentTalk.reset();
    chat.enqueue({Kind::text, talkFrame("last_frame", talk.first, talk.second, current.faqReply).dump()});
    if (figure) figure->setTalking(false);
  }
}

// --- public face -----------------------------------------------------------------------------

Expected<std::unique_ptr<MockService>> MockService::start(Options options) {
  // On a failed start, stop() removes any CA file already written; the thread was never started.
  auto impl = std::make_shared<Impl>(std::move(options));
  auto started = impl->startListening();
  if (!started) {
    impl->stop();
    return unexpected(started.error());
  }
  return std::unique_ptr<MockService>(new MockService(std::move(impl)));
}

MockService::MockService(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The service stops with its owner: connections close and pending delays are dropped.
MockService::~MockService() { impl_->stop(); }

std::uint16_t MockService::port() const { return impl_->boundPort; }

// The bind address as given, then the bound port.
std::string MockService::host() const { return impl_->options.bindAddress + ":" + std::to_string(port()); }

const std::string& MockService::caFile() const { return impl_->caFile; }

const std::string& MockService::caPem() const { return impl_->caPem; }

std::string MockService::signature() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->signature;
}

void MockService::setSignature(std::string signature) {
  std::lock_guard lock(impl_->mutex);
  impl_->signature = std::move(signature);
}

void MockService::setReply(std::string_view path, HttpReply reply) {
  std::lock_guard lock(impl_->mutex);
  // Replaces any standing reply for the path; queued replies still come first.
  impl_->standing[std::string(path)] = std::move(reply);
}

void MockService::pushReply(std::string_view path, HttpReply reply) {
  std::lock_guard lock(impl_->mutex);
  // Appended to the path's queue, so replies go out in the order pushed, one per request.
  impl_->queued[std::string(path)].push_back(std::move(reply));
}

void MockService::resetReplies() {
  std::lock_guard lock(impl_->mutex);
  impl_->standing.clear();
  impl_->queued.clear();
}

std::vector<RecordedRequest> MockService::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->httpRecords;
}

std::vector<RecordedRequest> MockService::requests(std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<RecordedRequest> out;
  for (const auto& record : impl_->httpRecords) {
    if (record.path == path) out.push_back(record);
  }
  return out;
}

std::size_t MockService::requestCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->httpRecords.size();
}

std::size_t MockService::connectionCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections;
}

void MockService::closeIdleHttpConnections(bool notify) {
  std::promise<void> done;
  // The connection list belongs to the I/O thread, so the closing is posted there and the caller
  // waits for it to finish.
  asio::post(impl_->io, [impl = impl_.get(), notify, &done] {
    for (auto& weak : impl->httpConnections) {
      if (auto connection = weak.lock()) connection->closeIfIdle(notify);
    }
    done.set_value();
  });
  done.get_future().wait();
}

void MockService::clearRecords() {
  std::lock_guard lock(impl_->mutex);
  // Memory is released too: long runs clear the records to keep the service's footprint flat.
  std::vector<RecordedRequest>().swap(impl_->httpRecords);
  std::vector<RecordedRequest>().swap(impl_->chatRecords);
  std::vector<ChatFrame>().swap(impl_->frames);
  // The speech endpoint's records are cleared in the same call.
  if (impl_->speech) impl_->speech->clearRecords();
}

void MockService::setChatScript(ChatScript script) {
  std::lock_guard lock(impl_->mutex);
  impl_->script = std::move(script);
}

ChatScript MockService::chatScript() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->script;
}

std::vector<ChatFrame> MockService::chatFrames() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->frames;
}

std::size_t MockService::chatFrameCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->frames.size();
}

std::vector<RecordedRequest> MockService::chatHandshakes() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->chatRecords;
}

// Read from the shared atomic count, without the mutex.
std::size_t MockService::openChatConnections() const { return impl_->chatSockets->open.load(); }

WebSocketSide& MockService::chatSockets() { return *impl_->chatSide; }

WebSocketSide& MockService::speechSockets() { return impl_->speech->sockets(); }

ConferenceServer& MockService::conference() { return *impl_->conference; }

std::shared_ptr<FigureMedia> MockService::figure() const { return impl_->figure; }

namespace {
using detail::Outgoing;
// Each open chat connection gets the item after whatever is already queued for it.
void broadcast(MockService::Impl& impl, Outgoing item) { impl.chatSockets->sendToAll(std::move(item)); }
}  // namespace

void MockService::sendChatText(std::string text) { broadcast(*impl_, {Outgoing::Kind::text, std::move(text)}); }

void MockService::sendChatBinary(std::vector<std::uint8_t> bytes) {
  // The bytes are carried in a string as the frame's payload, unchanged.
  broadcast(*impl_, {Outgoing::Kind::binary, std::string(bytes.begin(), bytes.end())});
}

void MockService::sendChatMessage(const nlohmann::json& message) { sendChatText(message.dump()); }

void MockService::sendMockMessage(std::string type) {
  // Always the same id and content, marked with "mock": true; only the type changes.
  sendChatMessage({{"id", "mock-message"}, {"type", std::move(type)}, {"content", "mock"}, {"mock", true}});
}

void MockService::closeChat(std::uint16_t code, std::string reason) {
  broadcast(*impl_, {Outgoing::Kind::close, std::move(reason), code});
}

void MockService::closeChatAndDrop(std::uint16_t code, std::string reason) {
  broadcast(*impl_, {Outgoing::Kind::closeAndDrop, std::move(reason), code});
}

// A drop carries no payload or code.
void MockService::dropChat() { broadcast(*impl_, {Outgoing::Kind::drop, {}}); }

void MockService::dropChatMidFrame() { broadcast(*impl_, {Outgoing::Kind::dropMidFrame, {}}); }

const SpeechCredentials& MockService::speechCredentials() const { return impl_->options.speech; }

void MockService::setSpeechScript(SpeechScript script) { impl_->speech->setScript(std::move(script)); }

SpeechScript MockService::speechScript() const { return impl_->speech->script(); }

std::vector<SpeechSession> MockService::speechSessions() const { return impl_->speech->sessions(); }

std::size_t MockService::openSpeechConnections() const { return impl_->speech->openConnections(); }

void MockService::sendSpeechText(std::string text) { impl_->speech->sendText(std::move(text)); }

void MockService::closeSpeech(std::uint16_t code) { impl_->speech->closeAll(code); }

}  // namespace tzsdk::mock
