#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Expected.h"
#include "platform/dispatch/Clock.h"
#include "platform/net/HeaderField.h"
#include "tools/mock-service/ConferenceServer.h"
#include "tools/mock-service/FigureMedia.h"
#include "tools/mock-service/SpeechScript.h"
#include "tools/mock-service/WebSocketSide.h"

namespace tzsdk::mock {

// One request as the service received it: an HTTP request, or the upgrade request of a chat
// connection (refused ones included).
struct RecordedRequest {
  std::string method;
  std::string target;  // as sent: path, "?" and query
  std::string path;    // without the query
  std::string query;  // as sent, without "?"
  std::vector<net::HeaderField> headers;
  std::string body;

  std::optional<std::string> header(std::string_view name) const { return net::findHeader(headers, name); }
  // The query's pairs, percent-decoded; a repeated key keeps its last value.
  std::map<std::string, std::string> queryItems() const;
  // The body as JSON; nullopt when it is not JSON.
  std::optional<nlohmann::json> jsonBody() const;
};

// What the service answers to one HTTP request.
struct HttpReply {
  unsigned status = 200;
  std::string body;
  std::vector<net::HeaderField> headers;  // beside Content-Type: application/json
  dispatch::Duration delay{};             // on the service's clock
  bool answer = true;                     // false: read the request and never answer
  bool hangUp = false;                    // with answer false: end the TCP connection at once
  bool closeConnection = false;           // answer with "Connection: close"

  // {"code": code, "message": message, "data": data}; no "data" key when `data` is nullopt.
  static HttpReply envelope(std::int64_t code, std::string message,
                            std::optional<nlohmann::json> data = std::nullopt, unsigned status = 200);
  // Code 200, message "success", the given data.
  static HttpReply success(nlohmann::json data);
  // Exactly this status and body (malformed or empty bodies).
  static HttpReply raw(unsigned status, std::string body);
  static HttpReply never();
  // Reads the request, then ends the connection without a byte of reply (no TLS close_notify).
  static HttpReply hangUpWithoutAnswer();
};

// The join details the service hands out in "rtc_open_info" (all seven fields).
struct ChannelDetail {
  std::string appId = "mock-app";
  std::string channelId = "mock-channel";
  std::string cloudServiceType = "owt";
  std::string owtStreamId = "mock-stream";
  std::string token = "mock-conference-token";
  std::string userId = "mock-user";
  std::string virtualHumanId = "mock-virtual-human";

  nlohmann::json toJson() const;
};

// How the chat side answers what the client sends.
struct ChatScript {
  ChannelDetail channelDetail;
  bool answerRtcOpen = true;  // "rtc_open" -> "rtc_open_info"
  bool answerTalk = true;     // "answer" -> "first_frame", later "last_frame"; "break" -> "last_frame"
  // Between "first_frame" and "last_frame", on the service's clock.
  dispatch::Duration lastFrameDelay = std::chrono::seconds(2);
  // Placed under "faqHttpResponse" in "first_frame" and "last_frame" when present.
  std::optional<nlohmann::json> faqReply;
};

// One frame the chat side received.
struct ChatFrame {
  enum class Kind { text, binary, close };
  int connection = 0;  // 1, 2, ... in the order chat connections were accepted
  Kind kind = Kind::text;
  std::string payload;
  std::uint16_t closeCode = 0;  // close frames

  std::optional<nlohmann::json> json() const;
};

// A local stand-in of the service: the six HTTP endpoints and the chat channel over TLS, on
// one loopback port, with a CA made at start. Scripted replies, recorded requests and frames.
// It runs on its own I/O thread; every member may be called from any thread.
//
// Point the library at it: Cons::setHOST(service.host()), Cons::setSignature(service.signature())
// and TZSDK_CA_FILE=service.caFile().
//
// Delays (HttpReply::delay, ChatScript::lastFrameDelay) follow Options::clock: real time by
// default; with the main queue's manual clock, MainQueue::fastForward releases them. They count
// from the moment the request or frame was received, which precedes its record.
class MockService {
 public:
  struct Options {
    std::string signature = "mock-signature";
    std::string bindAddress = "127.0.0.1";
    std::uint16_t port = 0;                  // 0: any free port
    std::shared_ptr<dispatch::Clock> clock;  // null: the system clock
    std::string caFile;                      // where the CA's PEM goes; empty: a new temporary file
    // Serve the conference signalling under ConferenceServer::kPath, and hand out one of its
    // tokens in "rtc_open_info" (the chat script's channelDetail.token at start).
    bool conference = false;
    // With `conference`: every subscription is answered over real WebRTC with the simulated
    // virtual human (FigureMedia), whose mouth moves between the chat side's "first_frame" and
    // "last_frame"; the stream is announced at the figure's size. Absent: a test sets the
    // conference side's media itself.
    std::optional<FigureMedia::Options> figure;
    SpeechCredentials speech;                // what the speech side checks signatures with
  };

  static constexpr std::string_view kResourceListPath = "/openapi/interactive/listTzResourceWithStatus";
  static constexpr std::string_view kFaqAskPath = "/openapi/talk/faq/ask";
  static constexpr std::string_view kRtcStartPath = "/openapi/talk/rtc/start";
  static constexpr std::string_view kHandshakeErrorPath = "/openapi/session/handshake/error";
  static constexpr std::string_view kRtcConfigPath = "/openapi/talk/rtc/config";
  static constexpr std::string_view kSessionCreatePath = "/openapi/session/create";
  static constexpr std::string_view kChatPath = "/openapi/interactive/websocket";

  static Expected<std::unique_ptr<MockService>> start(Options options);
  static Expected<std::unique_ptr<MockService>> start() { return start(Options{}); }
  ~MockService();  // stops: connections closed, delayed work dropped, CA file removed when it made one
  MockService(const MockService&) = delete;
  MockService& operator=(const MockService&) = delete;

  std::uint16_t port() const;
  std::string host() const;  // "127.0.0.1:<port>", what Cons::setHOST takes
  const std::string& caFile() const;
  const std::string& caPem() const;
  std::string signature() const;
  void setSignature(std::string signature);

  // --- HTTP side ----------------------------------------------------------------------------
  // Every later request to `path` gets `reply` (replacing the built-in answer).
  void setReply(std::string_view path, HttpReply reply);
  // The next request to `path` gets `reply`; queued replies go before the standing one.
  void pushReply(std::string_view path, HttpReply reply);
  void resetReplies();

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests(std::string_view path) const;
  std::size_t requestCount() const;
  std::size_t connectionCount() const;  // TLS connections accepted, chat ones included
  // Ends every HTTP connection that waits for its next request, as a server's idle time-out
  // does: a TLS close_notify when `notify`, then the TCP connection closes. Returns once done.
  void closeIdleHttpConnections(bool notify);
  void clearRecords();

  // Built-in answers (code 200, "success").
  static nlohmann::json defaultResourceList();
  static nlohmann::json defaultSession(int number);  // "sessionId": "mock-session-<number>"
  static nlohmann::json defaultProjectInfo();
  static nlohmann::json defaultRtcConfig();
  static nlohmann::json defaultFaqAnswer();
  static nlohmann::json defaultHandshakeError();

  // --- chat side ----------------------------------------------------------------------------
  void setChatScript(ChatScript script);
  ChatScript chatScript() const;

  std::vector<ChatFrame> chatFrames() const;
  std::size_t chatFrameCount() const;
  std::vector<RecordedRequest> chatHandshakes() const;
  std::size_t openChatConnections() const;

  // To every open chat connection (one whose opening handshake is still being answered
  // included: it gets this right after), after what is already queued for it:
  void sendChatText(std::string text);  // any text, malformed JSON included
  void sendChatBinary(std::vector<std::uint8_t> bytes);
  void sendChatMessage(const nlohmann::json& message);  // compact JSON text
  void sendMockMessage(std::string type = "first_frame");  // a message with "mock": true
  void closeChat(std::uint16_t code = 1000, std::string reason = {});
  void dropChat();          // the TCP connection ends without a closing handshake
  // A close frame, then the TCP connection ends at once: no answer awaited, no TLS close_notify.
  void closeChatAndDrop(std::uint16_t code = 1000, std::string reason = {});
  void dropChatMidFrame();  // half a frame, then the TCP connection ends
  // The chat connections' sockets: floods, oversized frames, a stop to reading.
  WebSocketSide& chatSockets();

  // --- conference side (Options::conference) --------------------------------------------------
  ConferenceServer& conference();
  // The media answering subscriptions (Options::figure); null without.
  std::shared_ptr<FigureMedia> figure() const;

  // --- speech side (SpeechScript.h) ---------------------------------------------------------
  // The real-time speech-recognition service's WebSocket API under /asr/v2/<appId>; point a
  // recogniser at it with TZSDK_ASR_HOST=host() and these credentials.
  const SpeechCredentials& speechCredentials() const;
  void setSpeechScript(SpeechScript script);  // for connections made after the call
  SpeechScript speechScript() const;
  std::vector<SpeechSession> speechSessions() const;
  std::size_t openSpeechConnections() const;
  void sendSpeechText(std::string text);       // to every open speech connection
  void closeSpeech(std::uint16_t code = 1000);  // every open one, without a final message
  // The speech connections' sockets: floods, oversized frames, a stop to reading.
  WebSocketSide& speechSockets();

  class Impl;

 private:
  explicit MockService(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace tzsdk::mock
