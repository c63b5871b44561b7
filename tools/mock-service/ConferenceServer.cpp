/*
 * Serves a scripted conference signaling protocol over Socket.IO on WebSockets for tests. Impl
 * holds state that a test thread and the I/O thread share under one mutex (script, media
 * callbacks, tokens, recorded events, frames, handshakes), plus a connection map touched only on
 * the I/O thread. Each accepted upgrade becomes an SioConnection that sends the Engine.IO open
 * packet, runs pings and answers login, logout, subscribe, soac and unsubscribe as the current
 * script says. Media answers may arrive on any thread and are posted back to the I/O thread.
 * Test-facing methods either read records under the mutex or post work to every connection.
 */
#include "tools/mock-service/ConferenceServer.h"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <sstream>

#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "platform/crypto/Base64.h"
#include "platform/crypto/SecureRandom.h"
#include "platform/owt/protocol/ConferenceToken.h"
#include "platform/owt/protocol/SignalingNames.h"
#include "platform/socketio/EnginePacket.h"
#include "platform/socketio/OpenPacket.h"
#include "platform/socketio/SocketPacket.h"
#include "tools/mock-service/detail/ServerWebSocket.h"
#include "tools/mock-service/detail/SocketIoRouting.h"

namespace tzsdk::mock {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using boost::system::error_code;
using detail::ServerTlsStream;
using detail::ServerWebSocket;
using socketio::EnginePacket;
using socketio::SocketPacket;
namespace protocol = owt::protocol;

// Returns 2 × bytes lowercase hex characters, high nibble first. For example, the byte 0xA3 gives
// "a3", so randomHex(10) is 20 characters long.
std::string randomHex(std::size_t bytes) {
  std::vector<std::uint8_t> random(bytes);
  crypto::SecureRandom::fill(random);
  std::string out;
  for (const auto b : random) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

// Encodes the Socket.IO packet first, then wraps it in an Engine.IO message packet, producing a
// single text frame.
std::string messageFrame(const SocketPacket& packet) {
  return socketio::encode(EnginePacket{EnginePacket::Type::message, socketio::encode(packet)});
}

// Acknowledgement payloads are arrays: ["ok"], or ["ok", data] when data is given. refusal builds
// ["error", reason].
nlohmann::json ok(std::optional<nlohmann::json> data = std::nullopt) {
  auto list = nlohmann::json::array({"ok"});
  if (data) list.push_back(std::move(*data));
  return list;
}

nlohmann::json refusal(std::string reason) { return nlohmann::json::array({"error", std::move(reason)}); }

// Returns "" when the object is null or not an object, or when the key is missing or holds a
// non-string. Callers therefore compare against "" instead of checking each step.
std::string stringField(const nlohmann::json* object, const char* key) {
  if (!object || !object->is_object()) return {};
  const auto it = object->find(key);
  return it != object->end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Returns null in the same cases, which lets calls nest, as in objectField(objectField(body,
// "userAgent"), "sdk").
const nlohmann::json* objectField(const nlohmann::json* object, const char* key) {
  if (!object || !object->is_object()) return nullptr;
  const auto it = object->find(key);
  return it != object->end() && it->is_object() ? &*it : nullptr;
}

// Describes the room's one forwarded stream with an audio track and a video track whose ids are
// the stream id plus "-audio" and "-video". The video resolution and frame rate are taken from the
// script.
nlohmann::json forwardStream(const std::string& id, const ConferenceScript& script) {
  return {{"id", id},
          {"type", "forward"},
          {"media",
           {{"tracks",
             {{{"id", id + "-audio"},
               {"type", "audio"},
               {"source", "mic"},
               {"status", "active"},
               {"format", {{"codec", "opus"}, {"sampleRate", 48000}, {"channelNum", 2}}},
               {"optional", {{"format", {{{"codec", "pcmu"}, {"sampleRate", 8000}, {"channelNum", 1}}}}}}},
              {{"id", id + "-video"},
               {"type", "video"},
               {"source", "camera"},
               {"status", "active"},
               {"format", {{"codec", "h264"}, {"profile", "CB"}}},
               {"parameters",
                {{"resolution", {{"width", script.videoWidth}, {"height", script.videoHeight}}},
                 {"framerate", script.frameRate},
                 {"keyFrameInterval", 2}}},
               {"optional", {{"format", {{{"codec", "h264"}, {"profile", "B"}}}}}}}}}}},
          {"data", false},
          {"info", {{"owner", "mock-publisher"}, {"type", "webrtc"}, {"inViews", nlohmann::json::array()},
                    {"attributes", nlohmann::json::object()}}}};
}

// The "a=candidate:" lines of an SDP, as the conference trickles them.
std::vector<std::string> candidateLines(const std::string& sdp) {
  std::vector<std::string> lines;
  std::istringstream in(sdp);
  std::string line;
  while (std::getline(in, line)) {
    // A trailing '\r' is dropped so that CRLF-separated SDP lines still match. rfind with position
    // 0 acts as a starts-with test.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("a=candidate:", 0) == 0) lines.push_back(line);
  }
  return lines;
}

}  // namespace

class SioConnection;

// Posted callbacks reach it through shared_from_this, so a media callback that arrives after the
// service is gone can tell and stop.
class ConferenceServer::Impl : public std::enable_shared_from_this<ConferenceServer::Impl> {
 public:
  explicit Impl(detail::ConferenceHost h) : host(std::move(h)) {}

  detail::ConferenceHost host;

  mutable std::mutex mutex;  // guards the block below
  ConferenceScript script;
  ConferenceMedia media;
  std::map<std::string, std::string> tokens;  // token id -> signature
  int tokenCounter = 0;
  bool streamPresent = true;
  std::vector<ConferenceEvent> events;
  std::vector<std::string> frames;
  std::vector<RecordedRequest> handshakes;
  bool stopped = false;  // no work reaches the I/O thread any more

  // The connections' sockets, and what a test makes them do.
  const std::shared_ptr<WebSocketSide::Impl> socketSide = std::make_shared<WebSocketSide::Impl>(host.io);
  // socketSide is declared before this member, so it is already built (from host.io, declared
  // first of all) when this wrapper takes it.
  const std::unique_ptr<WebSocketSide> sockets = std::make_unique<WebSocketSide>(socketSide);

  // I/O thread only.
  std::map<int, std::shared_ptr<SioConnection>> connections;
  // Both counters are pre-incremented, so the first id is 1. Subscription numbers are server-wide,
  // so ids never repeat across connections.
  int nextConnectionId = 0;
  int nextSubscription = 0;

  // These accessors return copies, so callers work outside the lock, and a test that changes the
  // script meanwhile does not alter work already under way.
  ConferenceScript currentScript() const {
    std::lock_guard lock(mutex);
    return script;
  }
  ConferenceMedia currentMedia() const {
    std::lock_guard lock(mutex);
    return media;
  }
  bool hasStream() const {
    std::lock_guard lock(mutex);
    return streamPresent;
  }
  // The stream id comes from the host's channel detail rather than the guarded block, so it is
  // read without the mutex.
  std::string streamId() const { return host.channelDetail().owtStreamId; }

  // Onto the I/O thread, unless the service has stopped.
  void post(std::function<void()> work) {
    // stopped is tested under the same mutex that stopConferenceServer sets it under. Once that
    // locked block has run, no further work is posted.
    std::lock_guard lock(mutex);
    if (!stopped) asio::post(host.io, std::move(work));
  }

  template <class F>
  void forEachConnection(F&& f) {
    const auto current = connections;  // a connection may end, and leave the map, meanwhile
    for (const auto& [id, connection] : current) f(*connection);
  }

  // A token is valid when it parses and its id maps to the same signature issueToken stored.
  // Tokens are never removed, so one token works for any number of logins.
  bool validToken(const std::string& text) const {
    const auto token = protocol::ConferenceToken::parse(text);
    if (!token) return false;
    std::lock_guard lock(mutex);
    const auto found = tokens.find(token->tokenId);
    return found != tokens.end() && found->second == token->signature;
  }
};

// One Socket.IO connection: the Engine.IO handshake and heartbeat, the namespace, and the
// conference state of one participant. Everything it sends goes through one queue, in order.
class SioConnection : public std::enable_shared_from_this<SioConnection> {
 public:
  using Outgoing = detail::Outgoing;

  SioConnection(ConferenceServer::Impl& server, int id, std::shared_ptr<detail::ServerWebSocket> socket)
      : server_(server), id_(id), socket_(std::move(socket)) {}

  int id() const { return id_; }
  bool namespaceConnected() const { return namespaceConnected_; }

  // The open packet is queued before the socket's accept call, ahead of any ping or reply, because
  // every send goes through one queue. The handlers hold only weak pointers, so the socket does
  // not keep the connection alive.
  void accept(const detail::UpgradeRequest& request) {
    const auto script = server_.currentScript();
    socketio::OpenPacket open;
    // The 20-character session id is random. The ping timing and payload limit are taken from the
    // script as it stands at accept time.
    open.sid = randomHex(10);
    open.pingInterval = script.pingInterval;
    open.pingTimeout = script.pingTimeout;
    open.maxPayload = script.maxPayload;
    enqueue({Outgoing::Kind::text, socketio::encode(open)});
    const std::weak_ptr<SioConnection> weak = shared_from_this();
    detail::ServerWebSocket::Handlers handlers;
    handlers.opened = [weak] {
      // The ping loop starts only once the socket reports it is open.
      if (const auto self = weak.lock()) self->schedulePing();
    };
    handlers.received = [weak](bool text, std::string payload) {
      if (const auto self = weak.lock()) self->onFrame(text, std::move(payload));
    };
    // Released before the connection counts as closed: a test that sees it closed sees this.
    handlers.ended = [weak] {
      const auto self = weak.lock();
      if (!self) return;
      // ended_ is set first, so pending ping timers and media answers that still lock the weak
      // pointer see the connection has ended. The erase drops the map's strong reference.
      self->ended_ = true;
      self->releaseAll();
      self->server_.connections.erase(self->id_);
    };
    socket_->accept(request, nullptr, std::move(handlers));
  }

  // Every outgoing item, including pings and delayed acknowledgements, passes through the socket's
  // send queue in order.
  void enqueue(Outgoing item) { socket_->send(std::move(item)); }

  void emit(std::string_view name, std::optional<nlohmann::json> data) {
    enqueue({Outgoing::Kind::text, messageFrame(SocketPacket::event(name, std::move(data)))});
  }

  void end() { socket_->end(); }

  // The room's stream is gone: its subscriptions' media is released.
  void streamRemoved(const std::string& streamId) {
    // Only logged-in participants are told of stream changes.
    if (!loggedIn_) return;
    // Released before the announcement goes out: whoever hears of it finds the media stopped.
    for (auto it = subscriptions_.begin(); it != subscriptions_.end();) {
      if (it->second.streamId == streamId) {
        release(it->first);
        // erase returns the next iterator, which keeps the walk valid while matching subscriptions
        // are removed.
        it = subscriptions_.erase(it);
      } else {
        ++it;
      }
    }
    emit(protocol::kStream, nlohmann::json{{"id", streamId}, {"status", "remove"}});
  }

  void streamAdded(const nlohmann::json& stream) {
    if (!loggedIn_ || !stream.is_object()) return;
    // The stream's id is copied to the top level, and the full description goes in "data".
    emit(protocol::kStream, nlohmann::json{{"id", stream.value("id", "")}, {"status", "add"}, {"data", stream}});
  }

  // The media side's answer to a subscription's offer (I/O thread).
  void onAnswer(const std::string& subscriptionId, const Expected<std::string>& answer) {
    // The subscription is looked up by id because it may have been unsubscribed or released while
    // the media side worked. In that case, or after the socket ended, nothing is sent.
    const auto found = subscriptions_.find(subscriptionId);
    if (ended_ || found == subscriptions_.end()) return;
    const auto& subscription = found->second;
    const auto script = server_.currentScript();
    // A failed answer becomes an error progress event that carries the failure text.
    if (!answer) return progressError(subscription.id, subscription.transportId, answer.error());
    // The order of events is: the answer, then one event per candidate line when trickling, then
    // either the scripted session error or "ready". For example, an SDP with two candidate lines
    // gives four progress events.
    emit(protocol::kProgress, nlohmann::json{{"id", subscription.transportId},
                                             {"status", "soac"},
                                             {"data", {{"type", "answer"}, {"sdp", *answer}}}});
    // The candidate lines are sent separately but also stay inside the SDP already sent.
    if (script.trickleCandidates) {
      for (const auto& line : candidateLines(*answer)) {
        emit(protocol::kProgress, nlohmann::json{{"id", subscription.transportId},
                                                 {"status", "soac"},
                                                 {"data", {{"type", "candidate"}, {"candidate", line}}}});
      }
    }
    if (script.sessionError) return progressError(subscription.id, subscription.transportId, *script.sessionError);
    emit(protocol::kProgress, sessionProgress(subscription.id, subscription.transportId, "ready"));
  }

 private:
  // id names the subscription, transportId is the id that soac and progress events use, and
  // streamId is the stream it takes media from.
  struct Subscription {
    std::string id;
    std::string transportId;
    std::string streamId;
  };

  // Binary frames are ignored. Every text frame is recorded before it is parsed, including frames
  // that later fail to decode.
  void onFrame(bool text, std::string frame) {
    if (!text) return;
    {
      std::lock_guard lock(server_.mutex);
      server_.frames.push_back(frame);
    }
    onFrame(frame);
  }

  void schedulePing() {
    const auto script = server_.currentScript();
    std::weak_ptr<SioConnection> weak = shared_from_this();
    // Each tick schedules the next one pingInterval later, reading the script again. With
    // sendPings off the timer keeps running but sends nothing, so pings resume if the script turns
    // them back on. The loop stops once the connection is gone or has ended.
    server_.host.at(server_.host.clock->now() + script.pingInterval, [weak] {
      const auto self = weak.lock();
      if (!self || self->ended_) return;
      if (self->server_.currentScript().sendPings) {
        self->enqueue({Outgoing::Kind::text, socketio::encode(EnginePacket{EnginePacket::Type::ping, {}})});
      }
      self->schedulePing();
    });
  }

  void onFrame(const std::string& frame) {
    const auto packet = socketio::decodeEnginePacket(frame);
    if (!packet) return;
    // An Engine.IO close packet ends the socket. Pongs and any other non-message packets are
    // ignored.
    if (packet->type == EnginePacket::Type::close) return end();
    if (packet->type != EnginePacket::Type::message) return;
    auto decoded = socketio::decodeSocketPacket(packet->data);
    // Only the default namespace "/" is served; packets for any other namespace are dropped.
    if (!decoded || decoded->nsp != "/") return;
    switch (decoded->type) {
      case SocketPacket::Type::connect: {
        const auto script = server_.currentScript();
        // A scripted connect error answers with a connectError packet that carries the message,
        // and leaves the namespace unconnected.
        if (script.connectError) {
          enqueue({Outgoing::Kind::text,
                   messageFrame({SocketPacket::Type::connectError, "/", {}, nlohmann::json{{"message", *script.connectError}}})});
          return;
        }
        namespaceConnected_ = true;
        enqueue({Outgoing::Kind::text,
                 messageFrame({SocketPacket::Type::connect, "/", {}, nlohmann::json{{"sid", randomHex(10)}}})});
        return;
      }
      // A namespace disconnect logs the participant out and releases its subscriptions, but leaves
      // the socket open.
      case SocketPacket::Type::disconnect:
        namespaceConnected_ = false;
        loggedIn_ = false;
        releaseAll();
        return;
      case SocketPacket::Type::event:
        // Events that arrive before the namespace connects are dropped, and they appear only among
        // the recorded frames, not the events.
        if (namespaceConnected_) onEvent(*decoded);
        return;
      default:
        return;
    }
  }

  void onEvent(const SocketPacket& packet) {
    // Delays count from here, before the record a test may be waiting for: a test that sees
    // the record and moves the clock on finds the acknowledgement due.
    const auto receivedAt = server_.host.clock->now();
    const auto name = packet.eventName();
    const auto arguments = packet.eventArguments();
    std::optional<nlohmann::json> data;
    // Only the first argument is used as the request body; when there is none, the body is null.
    if (!arguments.empty()) data = arguments[0];
    {
      std::lock_guard lock(server_.mutex);
      // Each event is recorded with its connection id, name, body and acknowledgement id before it
      // is handled.
      server_.events.push_back({id_, name, data, packet.id});
    }
    const auto script = server_.currentScript();
    // Sends nothing when the client asked for no acknowledgement or the script turns
    // acknowledgements off. With ackDelay > 0 the frame goes out at receivedAt + ackDelay on the
    // host clock; for example, an event received at 100 ms with a 250 ms delay is acknowledged at
    // 350 ms. The weak pointer drops the send if the connection is gone by then.
    const auto reply = [&](nlohmann::json values) {
      if (!packet.id || !script.acknowledge) return;
      auto frame = messageFrame(SocketPacket::ack(*packet.id, std::move(values)));
      if (script.ackDelay <= std::chrono::milliseconds::zero()) return enqueue({Outgoing::Kind::text, std::move(frame)});
      server_.host.at(receivedAt + script.ackDelay,
                      [weak = weak_from_this(), frame = std::move(frame)]() mutable {
                        if (const auto self = weak.lock()) self->enqueue({Outgoing::Kind::text, std::move(frame)});
                      });
    };
    const auto* body = data ? &*data : nullptr;
    // Login, and logout just below, are the only requests handled before the participant has
    // logged in.
    if (name == protocol::kLogin) return reply(login(body, script));
    if (name == protocol::kLogout) {
      if (!loggedIn_) return reply(refusal("Illegal request"));
      if (script.logoutError) return reply(refusal(*script.logoutError));
      loggedIn_ = false;
      releaseAll();
      return reply(ok());
    }
    if (!loggedIn_) return reply(refusal("Illegal request"));
    if (name == protocol::kSubscribe) return reply(subscribe(body, script));
    // soac sends its own acknowledgement, because it may go on to emit progress events afterwards.
    if (name == protocol::kSoac) return soac(body, script, reply);
    if (name == protocol::kUnsubscribe) {
      // The body's "id" must name one of this connection's subscriptions; its media is released
      // before removal.
      const auto found = subscriptions_.find(stringField(body, "id"));
      if (found == subscriptions_.end()) return reply(refusal("Subscription does NOT exist"));
      release(found->first);
      subscriptions_.erase(found);
      return reply(ok());
    }
    reply(refusal("Unknown request"));
  }

  // The checks run in order: scripted error, already logged in, protocol version 1.0 to 1.2,
  // userAgent.sdk type and version both present, then the token. The first check that fails gives
  // the refusal.
  nlohmann::json login(const nlohmann::json* body, const ConferenceScript& script) {
    if (script.loginError) return refusal(*script.loginError);
    if (loggedIn_) return refusal("Connection is in service");
    const auto protocolVersion = stringField(body, "protocol");
    if (protocolVersion != "1.0" && protocolVersion != "1.1" && protocolVersion != "1.2") {
      return refusal("Unknown client protocol");
    }
    const auto* sdk = objectField(objectField(body, "userAgent"), "sdk");
    if (stringField(sdk, "type").empty() || stringField(sdk, "version").empty()) {
      return refusal("User agent info is incorrect");
    }
    if (!server_.validToken(stringField(body, "token"))) return refusal("Invalid token");
    loggedIn_ = true;
    // The participant id is built from the connection id; for example, connection 3 gives
    // "mock-participant-3".
    participantId_ = "mock-participant-" + std::to_string(id_);
    const auto streamId = server_.streamId();
    auto streams = nlohmann::json::array();
    // After removeStream the room's stream list is empty, and subscribe refuses the stream.
    if (server_.hasStream()) streams.push_back(forwardStream(streamId, script));
    // The reconnection ticket is this JSON object, holding a random ticket id and signature,
    // dumped and Base64-encoded.
    const nlohmann::json ticket = {{"participantId", participantId_},
                                   {"ticketId", randomHex(8)},
                                   {"notBefore", 0},
                                   {"notAfter", 0},
                                   {"signature", randomHex(16)}};
    return ok(nlohmann::json{
        {"id", participantId_},
        {"user", "mock-user"},
        {"role", "viewer"},
        {"permission",
         {{"publish", {{"audio", false}, {"video", false}, {"data", false}}},
          {"subscribe", {{"audio", true}, {"video", true}, {"data", false}}}}},
        {"room",
         {{"id", ConferenceServer::kRoomId},
          {"views", nlohmann::json::array()},
          {"streams", streams},
          {"participants",
           {{{"id", "mock-publisher"}, {"role", "presenter"}, {"user", "mock-virtual-human"}},
            {{"id", participantId_}, {"role", "viewer"}, {"user", "mock-user"}}}}}},
        {"reconnectionTicket", crypto::Base64::encode(ticket.dump())}});
  }

  // Every track must be audio or video, carry a mid, and come from the room's stream while that
  // stream is present. One bad track refuses the whole request, and no subscription is made.
  nlohmann::json subscribe(const nlohmann::json* body, const ConferenceScript& script) {
    if (script.subscribeError) return refusal(*script.subscribeError);
    const auto* media = objectField(body, "media");
    const auto* transport = objectField(body, "transport");
    if (!media || !transport || stringField(transport, "type") != "webrtc") return refusal("Invalid request");
    const auto tracks = media->find("tracks");
    if (tracks == media->end() || !tracks->is_array() || tracks->empty()) return refusal("Invalid request");
    const auto streamId = server_.streamId();
    for (const auto& track : *tracks) {
      const auto type = stringField(&track, "type");
      if ((type != "audio" && type != "video") || stringField(&track, "mid").empty()) {
        return refusal("Invalid request");
      }
      if (stringField(&track, "from") != streamId || !server_.hasStream()) {
        return refusal("Target " + type + " stream does NOT exist");
      }
    }
    // nextSubscription is touched only on the I/O thread. The first subscription on any connection
    // is "mock-subscription-1" with "mock-transport-1", and the next is numbered 2.
    const auto number = std::to_string(++server_.nextSubscription);
    Subscription subscription{"mock-subscription-" + number, "mock-transport-" + number, streamId};
    subscriptions_[subscription.id] = subscription;
    return ok(nlohmann::json{{"id", subscription.id}, {"transportId", subscription.transportId}});
  }

  template <class Reply>
  void soac(const nlohmann::json* body, const ConferenceScript& script, const Reply& reply) {
    // The body's id names the transport, not the subscription, so the search matches on
    // transportId.
    const auto transportId = stringField(body, "id");
    const Subscription* subscription = nullptr;
    for (const auto& [id, entry] : subscriptions_) {
      if (entry.transportId == transportId) subscription = &entry;
    }
    if (!subscription) return reply(refusal("Transport does NOT exist"));
    const auto* signaling = objectField(body, "signaling");
    const auto type = stringField(signaling, "type");
    // Candidate updates are acknowledged and otherwise ignored.
    if (type == "candidate" || type == "removed-candidates") return reply(ok());
    if (type != "offer" || stringField(signaling, "sdp").empty()) return reply(refusal("Invalid signaling"));
    // The acknowledgement is sent or scheduled before the media side is asked for an answer.
    reply(ok());
    if (!script.answerOffers) return;
    const auto media = server_.currentMedia();
    // With no answer callback set, the offer gets an error progress event instead of an answer.
    if (!media.answer) {
      return progressError(subscription->id, transportId, "The stand-in service has no media to answer with.");
    }
    std::weak_ptr<ConferenceServer::Impl> server = server_.shared_from_this();
    std::weak_ptr<SioConnection> weak = shared_from_this();
    // once keeps only the first result if the media side calls back more than once. The weak
    // server pointer drops results that arrive after the service is gone, and post drops them
    // after stop.
    auto once = std::make_shared<std::atomic<bool>>(false);
    media.answer(AnswerRequest{stringField(signaling, "sdp"), subscription->streamId, subscription->id},
                 [server, weak, once, subscriptionId = subscription->id](Expected<std::string> answer) {
                   if (once->exchange(true)) return;
                   const auto service = server.lock();
                   if (!service) return;
                   // The result moves onto the I/O thread, the only thread where subscriptions_ is
                   // touched.
                   service->post([weak, subscriptionId, answer = std::move(answer)] {
                     if (const auto self = weak.lock()) self->onAnswer(subscriptionId, answer);
                   });
                 });
  }

  // With progressNamesTheTransport set, id is the transport id and sessionId the subscription id,
  // as in {"id":"mock-transport-1","sessionId":"mock-subscription-1","status":"ready"}. Without
  // it, id is the subscription id alone.
  nlohmann::json sessionProgress(const std::string& subscriptionId, const std::string& transportId,
                                 const char* status) const {
    if (!server_.currentScript().progressNamesTheTransport) return {{"id", subscriptionId}, {"status", status}};
    return {{"id", transportId}, {"sessionId", subscriptionId}, {"status", status}};
  }

  void progressError(const std::string& subscriptionId, const std::string& transportId, const std::string& reason) {
    auto progress = sessionProgress(subscriptionId, transportId, "error");
    progress["data"] = reason;
    emit(protocol::kProgress, std::move(progress));
  }

  // The media callback is copied under the lock and called outside it, with only the subscription
  // id.
  void release(const std::string& subscriptionId) {
    if (const auto media = server_.currentMedia(); media.release) media.release(subscriptionId);
  }

  // Releases each subscription's media before the map is cleared.
  void releaseAll() {
    for (const auto& [id, subscription] : subscriptions_) release(id);
    subscriptions_.clear();
  }

  ConferenceServer::Impl& server_;
  const int id_;
  const std::shared_ptr<detail::ServerWebSocket> socket_;
  bool ended_ = false;
  bool namespaceConnected_ = false;
  bool loggedIn_ = false;
  std::string participantId_;
  std::map<std::string, Subscription> subscriptions_;
};

// --- routing hooks ---------------------------------------------------------------------------

namespace detail {

std::unique_ptr<ConferenceServer> makeConferenceServer(ConferenceHost host) {
  return std::make_unique<ConferenceServer>(std::make_shared<ConferenceServer::Impl>(std::move(host)));
}

// Every handshake is recorded before the checks, refused ones included. Only Engine.IO version "4"
// over the "websocket" transport passes, and nullopt lets the upgrade go ahead.
std::optional<HttpReply> refuseSocketIo(ConferenceServer& server, const RecordedRequest& record) {
  {
    std::lock_guard lock(server.impl().mutex);
    server.impl().handshakes.push_back(record);
  }
  const auto query = record.queryItems();
  const auto version = query.find("EIO");
  if (version == query.end() || version->second != "4") {
    return HttpReply::raw(400, R"({"code":5,"message":"Unsupported protocol version"})");
  }
  const auto transport = query.find("transport");
  if (transport == query.end() || transport->second != "websocket") {
    return HttpReply::raw(400, R"({"code":0,"message":"Transport unknown"})");
  }
  return std::nullopt;
}

void acceptSocketIo(ConferenceServer& server, ServerTlsStream stream, UpgradeRequest request) {
  auto& impl = server.impl();
  // The connection map keeps this connection alive until the socket's ended handler erases it.
  auto connection = std::make_shared<SioConnection>(impl, ++impl.nextConnectionId,
                                                    ServerWebSocket::make(*impl.socketSide, std::move(stream)));
  impl.connections.emplace(connection->id(), connection);
  connection->accept(request);
}

// stopped is set first so that no new work is posted, and then the socket side stops.
void stopConferenceServer(ConferenceServer& server) {
  auto& impl = server.impl();
  {
    std::lock_guard lock(impl.mutex);
    impl.stopped = true;
  }
  impl.socketSide->stop();
}

}  // namespace detail

// --- public face -----------------------------------------------------------------------------

ConferenceServer::ConferenceServer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

ConferenceServer::~ConferenceServer() = default;

// Token ids count up from 1 under the mutex. The 32-character random signature is stored so
// validToken can compare it later.
std::string ConferenceServer::issueToken() {
  std::string tokenId;
  const auto signature = randomHex(16);
  {
    std::lock_guard lock(impl_->mutex);
    tokenId = "mock-token-" + std::to_string(++impl_->tokenCounter);
    impl_->tokens[tokenId] = signature;
  }
  return owt::protocol::ConferenceToken::issue(impl_->host.authority, true, tokenId, signature);
}

nlohmann::json ConferenceServer::streamInfo() const {
  // Returns JSON null while the stream is removed.
  if (!impl_->hasStream()) return nullptr;
  return forwardStream(impl_->streamId(), impl_->currentScript());
}

void ConferenceServer::setScript(ConferenceScript script) {
  std::lock_guard lock(impl_->mutex);
  impl_->script = std::move(script);
}

ConferenceScript ConferenceServer::script() const { return impl_->currentScript(); }

void ConferenceServer::setMedia(ConferenceMedia media) {
  std::lock_guard lock(impl_->mutex);
  impl_->media = std::move(media);
}

std::vector<ConferenceEvent> ConferenceServer::events() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->events;
}

std::vector<ConferenceEvent> ConferenceServer::events(std::string_view name) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<ConferenceEvent> out;
  for (const auto& event : impl_->events) {
    if (event.name == name) out.push_back(event);
  }
  return out;
}

std::vector<std::string> ConferenceServer::frames() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->frames;
}

std::size_t ConferenceServer::frameCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->frames.size();
}

std::vector<RecordedRequest> ConferenceServer::handshakes() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->handshakes;
}

// Reads the socket side's atomic counter rather than the connection map, which belongs to the I/O
// thread.
std::size_t ConferenceServer::openConnections() const { return impl_->socketSide->open.load(); }

WebSocketSide& ConferenceServer::sockets() { return *impl_->sockets; }

void ConferenceServer::clearRecords() {
  std::lock_guard lock(impl_->mutex);
  // Swapping with empty vectors frees the memory as well as the contents.
  std::vector<ConferenceEvent>().swap(impl_->events);
  std::vector<std::string>().swap(impl_->frames);
  std::vector<RecordedRequest>().swap(impl_->handshakes);
}

void ConferenceServer::sendText(std::string text) {
  impl_->post([impl = impl_.get(), text = std::move(text)] {
    // The raw text goes to every connection, whether or not its namespace is connected.
    impl->forEachConnection([&](SioConnection& connection) { connection.enqueue({SioConnection::Outgoing::Kind::text, text}); });
  });
}

void ConferenceServer::notify(std::string name, std::optional<nlohmann::json> data) {
  impl_->post([impl = impl_.get(), name = std::move(name), data = std::move(data)] {
    impl->forEachConnection([&](SioConnection& connection) {
      // Unlike sendText, this reaches only connections whose namespace is connected.
      if (connection.namespaceConnected()) connection.emit(name, data);
    });
  });
}

void ConferenceServer::removeStream() {
  {
    std::lock_guard lock(impl_->mutex);
    // The flag changes at once, so logins and subscriptions handled after this see no stream,
    // while the announcement waits for the posted work to run.
    impl_->streamPresent = false;
  }
  impl_->post([impl = impl_.get()] {
    const auto streamId = impl->streamId();
    impl->forEachConnection([&](SioConnection& connection) { connection.streamRemoved(streamId); });
  });
}

void ConferenceServer::addStream() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->streamPresent = true;
  }
  // streamInfo runs now on the caller's thread, after the flag is set, so the announced stream
  // reflects the script at call time.
  impl_->post([impl = impl_.get(), stream = streamInfo()] {
    impl->forEachConnection([&](SioConnection& connection) { connection.streamAdded(stream); });
  });
}

void ConferenceServer::disconnect() {
  impl_->post([impl = impl_.get()] {
    impl->forEachConnection([](SioConnection& connection) {
      // Each connection gets a Socket.IO disconnect packet and then a close item, in that order
      // through its queue.
      connection.enqueue({SioConnection::Outgoing::Kind::text, messageFrame({SocketPacket::Type::disconnect, "/", {}, {}})});
      connection.enqueue({SioConnection::Outgoing::Kind::close, {}});
    });
  });
}

void ConferenceServer::drop() {
  impl_->post([impl = impl_.get()] {
    // Queues a drop item on each connection instead of the disconnect-and-close pair that
    // disconnect queues.
    impl->forEachConnection([](SioConnection& connection) { connection.enqueue({SioConnection::Outgoing::Kind::drop, {}}); });
  });
}

}  // namespace tzsdk::mock
