#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Expected.h"
#include "tools/mock-service/WebSocketSide.h"

namespace tzsdk::mock {

struct RecordedRequest;

// How the conference side behaves; read when each thing happens, so a test may change it at
// any time.
struct ConferenceScript {
  // The open packet's heartbeat: the server pings every pingInterval (on the service's clock).
  std::chrono::milliseconds pingInterval{25000};
  std::chrono::milliseconds pingTimeout{20000};
  std::size_t maxPayload = 1000000;
  bool sendPings = true;  // false: no more pings, as a server that hangs
  bool acknowledge = true;  // false: requests are recorded and never acknowledged
  // Acknowledgements go out this long after the request was received, which precedes its
  // record (on the service's clock).
  std::chrono::milliseconds ackDelay{0};
  std::optional<std::string> connectError;     // the namespace is refused (connect_error)
  std::optional<std::string> loginError;       // "login" is answered ["error", this]
  std::optional<std::string> subscribeError;   // "subscribe" is answered ["error", this]
  std::optional<std::string> logoutError;      // "logout" is answered ["error", this], still logged in
  bool answerOffers = true;  // false: an offer is acknowledged and no "progress" follows
  // After the answer, each of its "a=candidate:" lines again as a "candidate" progress.
  bool trickleCandidates = false;
  // A "progress" error with this reason instead of the subscription's "ready".
  std::optional<std::string> sessionError;
  // A subscription's "ready" and "error" name its transport and, in "sessionId", the
  // subscription; false: only the subscription, {"id": <subscription>, "status"}, as the
  // protocol's documentation writes its session progress.
  bool progressNamesTheTransport = true;
  // The forward stream's video as announced.
  int videoWidth = 720;
  int videoHeight = 1280;
  double frameRate = 25;
};

// One Socket.IO event the conference side received.
struct ConferenceEvent {
  int connection = 0;  // 1, 2, ... in the order Socket.IO connections were accepted
  std::string name;
  std::optional<nlohmann::json> data;
  std::optional<std::uint64_t> ackId;
};

// What the conference side asks of the media side when a subscription's offer comes.
struct AnswerRequest {
  std::string offerSdp;
  std::string streamId;
  std::string subscriptionId;
};

// Where the media of subscriptions comes from. Both are called on the service's thread.
struct ConferenceMedia {
  using Done = std::function<void(Expected<std::string>)>;  // the answer's SDP, or why none
  // Answers an offer; `done` may be called from any thread, once (later than the service's
  // end does nothing). Unset: every offer gets a "progress" error.
  std::function<void(AnswerRequest request, Done done)> answer;
  // A subscription ended (unsubscribe, logout, its stream removed, its connection gone, the
  // service stopping): whatever `release` uses must outlive the service.
  std::function<void(const std::string& subscriptionId)> release;
};

// The conference side of the stand-in service: Socket.IO 4 (Engine.IO 4, WebSocket only) under
// /socket.io/ on the service's TLS port, speaking the conference protocol 1.2 for one room with
// one forward stream (id: the chat script's owtStreamId; audio Opus, video H.264). It issues
// tokens naming the service as a secure host, answers login, subscribe, soac, unsubscribe and
// logout, and hands each offer to the media side. Every member may be called from any thread.
class ConferenceServer {
 public:
  static constexpr std::string_view kPath = "/socket.io/";
  static constexpr std::string_view kRoomId = "mock-room";

  class Impl;
  explicit ConferenceServer(std::shared_ptr<Impl> impl);
  ~ConferenceServer();
  ConferenceServer(const ConferenceServer&) = delete;
  ConferenceServer& operator=(const ConferenceServer&) = delete;

  // A new token for the room: Base64 of {"host": <the service>, "secure": true, "tokenId",
  // "signature"}. Only issued tokens log in.
  std::string issueToken();
  // The forward stream as login and "stream" notifications announce it; null once removed.
  nlohmann::json streamInfo() const;

  void setScript(ConferenceScript script);
  ConferenceScript script() const;
  void setMedia(ConferenceMedia media);

  std::vector<ConferenceEvent> events() const;
  std::vector<ConferenceEvent> events(std::string_view name) const;
  std::vector<std::string> frames() const;  // every text frame received, malformed ones included
  std::size_t frameCount() const;
  std::vector<RecordedRequest> handshakes() const;
  std::size_t openConnections() const;
  void clearRecords();

  // To every open connection, after what is already queued for it:
  void sendText(std::string text);  // any text, malformed frames included
  // 42["name", data] (or 42["name"]) to every connection whose namespace is connected.
  void notify(std::string name, std::optional<nlohmann::json> data);
  // "stream" {"id", "status": "remove"}; the room holds the stream no more, and the media of
  // its subscriptions is released.
  void removeStream();
  // The stream is back: "stream" {"id", "status": "add", "data": <stream>}.
  void addStream();
  // The server ends the Socket.IO session ("41"), then closes the WebSocket.
  void disconnect();
  // The TCP connections end without a closing handshake.
  void drop();
  // The connections' sockets: floods, oversized frames, a stop to reading.
  WebSocketSide& sockets();

  // For the service's connection routing.
  Impl& impl() { return *impl_; }

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace tzsdk::mock
