#include "tools/mock-service/SpeechEndpoint.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/speech/SpeechServiceAddress.h"
#include "tools/mock-service/detail/QueryItems.h"
#include "tools/mock-service/detail/ServerWebSocket.h"

namespace tzsdk::mock {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using boost::system::error_code;
using speech::SpeechServiceAddress;

constexpr std::size_t kBytesPerMillisecond = 32;  // 16 kHz, 16-bit, mono

std::map<std::string, std::string> queryOf(std::string_view target) {
  const auto question = target.find('?');
  if (question == std::string_view::npos) return {};
  return detail::queryItems(target.substr(question + 1));
}

// The first `count` characters of UTF-8 `text`.
std::string leadingCharacters(const std::string& text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return text.substr(0, at);
}

std::size_t characterCount(const std::string& text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// What a connection's request is answered with when it is refused: code and message.
std::optional<std::pair<std::int64_t, std::string>> refusal(const SpeechCredentials& credentials,
                                                            const std::string& path, const std::string& host,
                                                            const std::map<std::string, std::string>& query) {
  static const char* const kRequired[] = {"secretid",          "timestamp", "expired",      "nonce",
                                          "engine_model_type", "voice_id",  "voice_format", "signature"};
  for (const char* key : kRequired) {
    const auto it = query.find(key);
    if (it == query.end() || it->second.empty())
      return std::make_pair(4001, std::string("missing parameter ") + key);
  }
  const std::string appId = path.substr(SpeechEndpoint::kPathPrefix.size());
  SpeechServiceAddress::Parameters parameters;
  for (const auto& [key, value] : query) {
    if (key != "signature") parameters.emplace_back(key, value);
  }
  const auto expected = SpeechServiceAddress::sign(credentials.secretKey,
                                                   SpeechServiceAddress::textToSign(host, appId, parameters));
  if (appId != credentials.appId || query.at("secretid") != credentials.secretId ||
      query.at("signature") != expected) {
    return std::make_pair(4002, std::string("authentication failed"));
  }
  return std::nullopt;
}

}  // namespace

// --- records ----------------------------------------------------------------------------------

std::size_t SpeechSession::audioBytes() const {
  std::size_t total = 0;
  for (const auto& frame : frames) total += frame.bytes;
  return total;
}

std::size_t SpeechSession::framesBeforeHandshake() const {
  std::size_t n = 0;
  for (const auto& frame : frames) n += frame.beforeHandshake;
  return n;
}

dispatch::Duration SpeechSession::maxLeadOverRealTime() const {
  dispatch::Duration lead{};
  std::size_t before = 0;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    if (k > 0) {
      const auto sound = std::chrono::duration_cast<dispatch::Duration>(
          std::chrono::microseconds(before * 1000 / kBytesPerMillisecond));
      lead = std::max(lead, sound - (frames[k].receivedAt - frames[0].receivedAt));
    }
    before += frames[k].bytes;
  }
  return lead;
}

// --- one connection -----------------------------------------------------------------------------

class SpeechEndpoint::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(SpeechEndpoint& endpoint, std::size_t id, std::shared_ptr<detail::ServerWebSocket> socket)
      : endpoint_(endpoint), id_(id), socket_(std::move(socket)) {}

  void accept(const http::request<http::string_body>& request,
              std::optional<std::pair<std::int64_t, std::string>> refused, std::string voiceId) {
    voiceId_ = std::move(voiceId);
    script_ = endpoint_.script();
    const std::weak_ptr<Connection> weak = shared_from_this();
    detail::ServerWebSocket::Handlers handlers;
    handlers.opened = [weak, refused = std::move(refused)] {
      if (const auto self = weak.lock()) self->opened(refused);
    };
    handlers.received = [weak](bool text, std::string payload) {
      if (const auto self = weak.lock()) self->onFrame(text, std::move(payload));
    };
    handlers.ended = [weak] {
      const auto self = weak.lock();
      if (!self) return;
      self->ended_ = true;
      self->endpoint_.updateSession(self->id_, [](SpeechSession& s) { s.open = false; });
      self->endpoint_.connections_.erase(self->id_);
    };
    socket_->accept(request, nullptr, std::move(handlers));
  }

  void sendText(std::string text) { send(std::move(text)); }
  void close(std::uint16_t code) {
    if (ended_ || closing_) return;
    closing_ = true;
    socket_->send({detail::Outgoing::Kind::close, {}, code});
  }
  void end() { socket_->end(); }

 private:
  void opened(const std::optional<std::pair<std::int64_t, std::string>>& refused) {
    endpoint_.updateSession(id_, [](SpeechSession& s) { s.open = true; });
    if (refused) {
      send(message(refused->first, refused->second));
      close(1000);
      return;
    }
    if (!script_.handshakeDelay) return;
    const auto due = endpoint_.clock_->now() + *script_.handshakeDelay;
    endpoint_.at_(due, [weak = weak_from_this()] {
      if (const auto connection = weak.lock()) connection->answerHandshake();
    });
  }

  nlohmann::json message(std::int64_t code, const std::string& text) {
    return {{"code", code},
            {"message", text},
            {"voice_id", voiceId_},
            {"message_id", voiceId_ + "_" + std::to_string(messageNumber_++)}};
  }

  void send(const nlohmann::json& body) { send(body.dump()); }
  void send(std::string text) {
    endpoint_.updateSession(id_, [&](SpeechSession& s) { s.answers.push_back(text); });
    if (!ended_ && !closing_) socket_->send({detail::Outgoing::Kind::text, std::move(text)});
  }

  void answerHandshake() {
    if (ended_ || closing_) return;
    answered_ = true;
    send(message(0, "success"));
    react();
  }

  // What the sound received so far calls for.
  void react() {
    if (ended_ || closing_ || !answered_) return;
    if (script_.failure && bytes_ >= script_.failure->afterBytes) {
      send(message(script_.failure->code, script_.failure->message));
      return close(1000);
    }
    if (script_.closeAfterBytes && bytes_ >= *script_.closeAfterBytes) return close(1000);
    if (!sentenceSent_ && bytes_ >= script_.sentenceAfterBytes && bytes_ > 0) {
      sentenceSent_ = true;
      const auto& sentence = script_.sentence;
      const std::size_t half = std::max<std::size_t>(1, characterCount(sentence) / 2);
      const std::pair<int, std::string> slices[] = {
          {0, leadingCharacters(sentence, 1)}, {1, leadingCharacters(sentence, half)}, {2, sentence}};
      for (const auto& [slice, text] : slices) {
        auto body = message(0, "success");
        body["result"] = {{"slice_type", slice},
                          {"index", 0},
                          {"start_time", 0},
                          {"end_time", bytes_ / kBytesPerMillisecond},
                          {"voice_text_str", text},
                          {"word_size", 0},
                          {"word_list", nlohmann::json::array()}};
        body["final"] = 0;
        send(body);
      }
    }
  }

  void onFrame(bool text, std::string payload) {
    const auto receivedAt = endpoint_.clock_->now();
    if (text) {
      const auto parsed = nlohmann::json::parse(payload, nullptr, false);
      const bool isEnd = parsed.is_object() && parsed.value("type", "") == "end";
      endpoint_.updateSession(id_, [&](SpeechSession& s) {
        s.texts.push_back(payload);
        s.endReceived = s.endReceived || isEnd;
      });
      if (isEnd) onEnd();
    } else {
      const std::size_t size = payload.size();
      bytes_ += size;
      endpoint_.updateSession(id_, [&, before = !answered_](SpeechSession& s) {
        s.frames.push_back({size, receivedAt, before});
      });
      react();
    }
  }

  void onEnd() {
    if (closing_) return;
    switch (script_.onEnd) {
      case SpeechScript::OnEnd::finalThenClose: {
        auto body = message(0, "success");
        body["final"] = 1;
        send(body);
        return close(1000);
      }
      case SpeechScript::OnEnd::closeWithoutFinal: return close(1000);
      case SpeechScript::OnEnd::nothing: return;
    }
  }

  SpeechEndpoint& endpoint_;
  const std::size_t id_;
  const std::shared_ptr<detail::ServerWebSocket> socket_;
  SpeechScript script_;  // as it was when the connection came
  std::string voiceId_;
  std::size_t messageNumber_ = 0;
  std::size_t bytes_ = 0;
  bool answered_ = false;
  bool sentenceSent_ = false;
  bool closing_ = false;
  bool ended_ = false;
};

// --- the side -----------------------------------------------------------------------------------

SpeechEndpoint::SpeechEndpoint(asio::io_context& io, std::shared_ptr<dispatch::Clock> clock, Schedule at,
                               SpeechCredentials credentials)
    : io_(io),
      clock_(std::move(clock)),
      at_(std::move(at)),
      credentials_(std::move(credentials)),
      socketSide_(std::make_shared<WebSocketSide::Impl>(io)),
      sockets_(socketSide_) {}

SpeechEndpoint::~SpeechEndpoint() = default;

template <class F>
void SpeechEndpoint::updateSession(std::size_t index, F&& change) {
  std::lock_guard lock(mutex_);
  if (const auto it = sessions_.find(index); it != sessions_.end()) change(it->second);
}

void SpeechEndpoint::accept(SpeechTlsStream stream, http::request<http::string_body> request) {
  if (stopping_) return;
  const std::string target(request.target());
  const std::string path = target.substr(0, target.find('?'));
  SpeechSession session;
  session.target = target;
  session.host = std::string(request[http::field::host]);
  session.query = queryOf(target);
  auto refused = refusal(credentials_, path, session.host, session.query);
  session.authenticated = !refused;
  const std::string voiceId = session.query.count("voice_id") ? session.query.at("voice_id") : std::string();
  std::size_t id = 0;
  {
    std::lock_guard lock(mutex_);
    id = ++nextId_;
    sessions_.emplace(id, std::move(session));
  }
  auto connection =
      std::make_shared<Connection>(*this, id, detail::ServerWebSocket::make(*socketSide_, std::move(stream)));
  connections_.emplace(id, connection);
  connection->accept(request, std::move(refused), voiceId);
}

void SpeechEndpoint::stop() {
  stopping_ = true;
  socketSide_->stop();
}

std::size_t SpeechEndpoint::openConnections() const { return socketSide_->open.load(); }

void SpeechEndpoint::setScript(SpeechScript script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

SpeechScript SpeechEndpoint::script() const {
  std::lock_guard lock(mutex_);
  return script_;
}

std::vector<SpeechSession> SpeechEndpoint::sessions() const {
  std::lock_guard lock(mutex_);
  std::vector<SpeechSession> out;
  for (const auto& [id, session] : sessions_) out.push_back(session);
  return out;
}

void SpeechEndpoint::clearRecords() {
  std::lock_guard lock(mutex_);
  sessions_.clear();
}

void SpeechEndpoint::sendText(std::string text) {
  asio::post(io_, [this, text = std::move(text)] {
    const auto open = connections_;
    for (const auto& [id, connection] : open) connection->sendText(text);
  });
}

void SpeechEndpoint::closeAll(std::uint16_t code) {
  asio::post(io_, [this, code] {
    const auto open = connections_;
    for (const auto& [id, connection] : open) connection->close(code);
  });
}

}  // namespace tzsdk::mock
