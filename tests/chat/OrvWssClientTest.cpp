// The chat-channel client against the stand-in service over TLS, on the main queue's manual
// clock where time matters (the heartbeat).
#include <gtest/gtest.h>
#include <tzsdk/Cons.h>

#include "platform/dispatch/MainQueue.h"
#include "src/http/OrvWssClient.h"
#include "support/Eventually.h"
#include "support/LogCapture.h"
#include "support/ManualClockScope.h"
#include "support/MockServiceScope.h"
#include "support/OpenSockets.h"

namespace tzsdk {
namespace {

using namespace std::chrono_literals;
using mock::ChatFrame;
using nlohmann::json;
using test::LogCapture;

// Counts connection and error events and keeps every decoded message, so tests can wait on these
// fields while running the main queue.
class RecordingDelegate : public OrvWssClientDelegate {
 public:
  void wssOnConnect() override { ++connects; }
  void wssOnReceive(const OrvWssResModel& data) override { received.push_back(data); }
  void wssOnError() override { ++errors; }
  int connects = 0;
  int errors = 0;
  std::vector<OrvWssResModel> received;
};

// The pretty wire form of one outgoing message.
std::string wireForm(const std::string& id, const std::string& type, const std::string& text) {
  // Builds the exact pretty-printed JSON the client sends: two-space indent, " : " separators, and
  // keys in the order id, type, text. The text is put in as given, so callers pass already-escaped
  // text, for example "\\/" for "/".
  return "{\n  \"id\" : \"" + id + "\",\n  \"type\" : \"" + type + "\",\n  \"text\" : \"" + text + "\"\n}";
}

// Accepts only the 36-character uppercase form, with dashes at 8, 13, 18 and 23 and hex digits
// everywhere else.
bool isUuid(const std::string& text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // std::islower is false for digits, so digits pass; lowercase a-f are rejected.
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])) || std::islower(text[i])) {
      return false;
    }
  }
  return true;
}

class OrvWssClientTest : public ::testing::Test {
 protected:
  // Every test's client reports to this one recording delegate.
  void SetUp() override { client->delegate = delegate; }

  static dispatch::MainQueue& queue() { return dispatch::MainQueue::shared(); }
  // Runs the main queue until done returns true or test::kPeerWait runs out, and returns whether
  // done was reached.
  bool waitFor(const std::function<bool()>& done) { return queue().runUntil(done, test::kPeerWait); }
  // The condition is never true, so this simply runs the queue for 30ms. That lets late frames
  // arrive before a check that something did not happen.
  void settle() { queue().runUntil([] { return false; }, 30ms); }

  // Waits for the count to rise above its value before the call, so a test can connect again after
  // earlier connections.
  void connect(const std::string& sessionId = "session-1") {
    const int before = delegate->connects;
    client->connectChat("token", sessionId, "project");
    ASSERT_TRUE(waitFor([&] { return delegate->connects > before; }));
  }
  // Keeps only text frames, so close frames do not count as messages or heartbeats.
  std::vector<ChatFrame> textFrames() {
    std::vector<ChatFrame> out;
    for (auto& frame : mock->chatFrames()) {
      if (frame.kind == ChatFrame::Kind::text) out.push_back(frame);
    }
    return out;
  }
  bool waitForTextFrames(std::size_t n) { return waitFor([&] { return textFrames().size() >= n; }); }

  // Members are destroyed in reverse order: the client and delegate go first, and the mock service
  // and the clock go last.
  test::ManualClockScope clock;
  test::MockServiceScope mock;
  LogCapture logs;
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  std::shared_ptr<OrvWssClient> client = std::make_shared<OrvWssClient>();
};

TEST_F(OrvWssClientTest, RefusesToSendBeforeTheFirstConnectionEvent) {
  // The first refusal comes before connectChat. The second comes after it but before the
  // connection event has arrived. Together with sendData, that makes three refusals.
  EXPECT_EQ(client->sendMessage("hello", std::nullopt, OrvMessageType::answer), std::nullopt);
  client->connectChat("token", "session-1", "project");
  EXPECT_EQ(client->sendMessage("hello", std::nullopt, OrvMessageType::answer), std::nullopt);
  client->sendData({"id", "rtc_open", "project"});
  EXPECT_EQ(logs.count("socket not ready to send"), 3u);
  EXPECT_TRUE(logs.contains(OrvLogLevel::info, "socket not ready to send"));
  EXPECT_FALSE(logs.containsText("send messge hello， type answer， id ")) << "refused before the log line";
}

TEST_F(OrvWssClientTest, ConnectsWithTheSignatureAndTheEncodedSessionId) {
  // The session id has non-ASCII text, a space, a slash and an ampersand, and all of them must
  // survive the query string.
  connect("会话 1/2&x");
  EXPECT_TRUE(client->isConnected);
  EXPECT_EQ(delegate->connects, 1);
  EXPECT_TRUE(logs.contains(OrvLogLevel::verbose, "connect wss: wss://" + mock->host() + "/openapi/interactive/websocket"));
  const auto handshake = mock->chatHandshakes().at(0);
  // UTF-8 bytes are percent-encoded, the space becomes %20 rather than +, "/" and "&" are escaped,
  // and scope=public follows.
  EXPECT_EQ(handshake.query, "sessionId=%E4%BC%9A%E8%AF%9D%201%2F2%26x&scope=public");
  EXPECT_EQ(handshake.queryItems().at("sessionId"), "会话 1/2&x");
  // The signature goes in the WebSocket subprotocol header.
  EXPECT_EQ(handshake.header("Sec-WebSocket-Protocol"), mock->signature());
}

TEST_F(OrvWssClientTest, HeartbeatEveryFiveSecondsFromTheConnection) {
  connect();
  // The only timer after connecting is the heartbeat.
  EXPECT_EQ(queue().scheduledTimerCount(), 1u);
  // Advancing 4999ms and then 1ms puts the first heartbeat exactly 5s after the connection.
  clock.fastForward(4999ms);
  settle();
  EXPECT_TRUE(textFrames().empty()) << "no heartbeat at the moment of connection";
  clock.fastForward(1ms);
  ASSERT_TRUE(waitForTextFrames(1));
  // The heartbeat frame has an empty id and carries "heartbeat" as both type and text.
  EXPECT_EQ(textFrames()[0].payload, wireForm("", "heartbeat", "heartbeat"));
  EXPECT_EQ(logs.count("send heart beat"), 1u);
  EXPECT_TRUE(logs.contains(OrvLogLevel::verbose, "send heart beat"));
  // The heartbeat logs only its own line, never the sendMessage line.
  for (const auto& text : logs.texts()) EXPECT_EQ(text.rfind("send messge", 0), std::string::npos) << text;

  // Ten more seconds give two more beats, at 10s and 15s, for three in all.
  clock.fastForward(10s);
  ASSERT_TRUE(waitForTextFrames(3));
  EXPECT_EQ(logs.count("send heart beat"), 3u);
}

TEST_F(OrvWssClientTest, TwoConnectionEventsLeaveExactlyOneHeartbeat) {
  connect();
  const auto first = client->heartTimerForTesting();
  // A second connected event invalidates the first timer and arms a new one, so only one heartbeat
  // is sent at 5s.
  client->didReceive(net::WebSocketEvent::connectedWith({}), *client->socket);
  EXPECT_EQ(queue().scheduledTimerCount(), 1u);
  EXPECT_FALSE(first->isValid());
  EXPECT_EQ(delegate->connects, 2);
  clock.fastForward(5s);
  ASSERT_TRUE(waitForTextFrames(1));
  settle();
  EXPECT_EQ(textFrames().size(), 1u);
}

TEST_F(OrvWssClientTest, AnAnswerArrivesByteForByteInThePrettyForm) {
  connect();
  // The wire form escapes "/" as "\/" and a double quote as \". The log line keeps the raw text.
  const auto id = client->sendMessage("你好/世界 \"quoted\"", std::nullopt, OrvMessageType::answer);
  ASSERT_TRUE(id);
  EXPECT_TRUE(isUuid(*id)) << *id;
  EXPECT_TRUE(logs.contains(OrvLogLevel::info, "send messge 你好/世界 \"quoted\"， type answer， id " + *id));
  ASSERT_TRUE(waitForTextFrames(1));
  EXPECT_EQ(textFrames()[0].payload, wireForm(*id, "answer", "你好\\/世界 \\\"quoted\\\""));

  // An explicit empty id is sent as empty. Only nullopt asks for a new UUID.
  EXPECT_EQ(client->sendMessage("x", std::string(), OrvMessageType::answer), "") << "an empty id is kept";
  // sendBreak sends a break message with a new UUID and a fixed text, and logs it through the same
  // line as sendMessage.
  client->sendBreak();
  ASSERT_TRUE(waitForTextFrames(3));
  EXPECT_EQ(textFrames()[1].payload, wireForm("", "answer", "x"));
  const auto interrupt = textFrames()[2].json();
  EXPECT_EQ(interrupt->at("type"), "break");
  EXPECT_EQ(interrupt->at("text"), "打断");
  EXPECT_TRUE(isUuid(interrupt->at("id")));
  EXPECT_TRUE(logs.containsText("send messge 打断， type break， id " + interrupt->at("id").get<std::string>()));

  // sendData sends its three fields as id, type and text, in that order.
  client->sendData({"qv-session", "rtc_open", "project-7"});
  ASSERT_TRUE(waitForTextFrames(4));
  EXPECT_EQ(textFrames()[3].payload, wireForm("qv-session", "rtc_open", "project-7"));
  EXPECT_FALSE(logs.containsText("send messge project-7， type rtc_open， id qv-session")) << "sendData logs nothing";
}

TEST_F(OrvWssClientTest, TextThatCannotBeEncodedIsNotSent) {
  connect();
  // Invalid UTF-8 cannot be JSON-encoded. sendMessage returns nullopt, sendData drops its message,
  // and each writes one error line.
  EXPECT_EQ(client->sendMessage("bad \xff byte", std::nullopt, OrvMessageType::answer), std::nullopt);
  client->sendData({"id", "answer", "\xc3"});
  const auto lines = logs.texts();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const auto& l) { return l.rfind("Error encoding message: ", 0) == 0; }),
            2);
  // The valid message that follows is the only text frame, so neither bad message reached the
  // server.
  client->sendMessage("fine", std::nullopt, OrvMessageType::answer);
  ASSERT_TRUE(waitForTextFrames(1));
  EXPECT_EQ(textFrames().size(), 1u);
}

TEST_F(OrvWssClientTest, CloseSendsStopThenClosesWithNormalClosure) {
  connect();
  // The socket is cleared, the flag is lowered and the timer is cancelled before close returns.
  // The frames reach the server later.
  client->close();
  EXPECT_TRUE(logs.contains(OrvLogLevel::info, "close wss"));
  EXPECT_EQ(client->socket, nullptr);
  EXPECT_FALSE(client->isConnected) << "marked not connected at close";
  EXPECT_EQ(queue().scheduledTimerCount(), 0u);
  ASSERT_TRUE(waitFor([&] { return mock->chatFrames().size() == 2; }));
  const auto frames = mock->chatFrames();
  const auto stop = frames[0].json();
  ASSERT_TRUE(stop);
  // The stop frame has a new UUID and empty text. The close frame that follows uses code 1000.
  EXPECT_EQ(frames[0].payload, wireForm(stop->at("id"), "stop", ""));
  EXPECT_TRUE(isUuid(stop->at("id")));
  EXPECT_EQ(frames[1].kind, ChatFrame::Kind::close);
  EXPECT_EQ(frames[1].closeCode, 1000);

  // Nothing more goes out, whatever the timer would have done.
  EXPECT_EQ(client->sendMessage("after", std::nullopt, OrvMessageType::answer), std::nullopt);
  EXPECT_TRUE(logs.containsText("socket not ready to send"));
  // Twenty seconds span four heartbeat periods, yet nothing is logged because the timer is gone.
  clock.fastForward(20s);
  settle();
  EXPECT_FALSE(logs.containsText("send heart beat"));
  EXPECT_EQ(mock->chatFrames().size(), 2u);

  // A new connectChat makes a new socket with the new session id.
  connect("session-2");
  // The new handshake carries the new session id.
  EXPECT_EQ(mock->chatHandshakes().back().queryItems().at("sessionId"), "session-2");
}

TEST_F(OrvWssClientTest, AfterAnErrorTheHeldSocketReconnectsItsSessionAndANewSessionGetsItsOwnAddress) {
  connect("first");
  // The dropped connection gives one error. The client marks itself not connected but keeps its
  // socket.
  mock->dropChat();
  ASSERT_TRUE(waitFor([&] { return delegate->errors == 1; }));
  EXPECT_FALSE(client->isConnected);
  EXPECT_TRUE(logs.contains(OrvLogLevel::warning, "wss连接失败The network connection was lost."));
  EXPECT_NE(client->socket, nullptr);

  // The heartbeat keeps ticking and sends nothing.
  EXPECT_EQ(queue().scheduledTimerCount(), 1u);
  clock.fastForward(5s);
  // The tick still logs once even though nothing is sent while not connected.
  EXPECT_EQ(logs.count("send heart beat"), 1u);

  logs.clear();
  client->close();
  // Closing while not connected logs only "close wss" and sends no stop frame, but it still
  // cancels the heartbeat.
  EXPECT_EQ(logs.texts(), std::vector<std::string>{"close wss"});
  EXPECT_NE(client->socket, nullptr) << "not connected: the socket is kept";
  EXPECT_EQ(queue().scheduledTimerCount(), 0u);
  EXPECT_TRUE(mock->chatFrames().empty()) << "close() while not connected sends nothing";

  // The same session reconnects on the socket it has; another session opens its own channel.
  const auto firstSocket = client->socket;
  // The same session id reconnects on the socket already held. A different id replaces the socket,
  // which makes three handshakes in all.
  connect("first");
  EXPECT_EQ(client->socket, firstSocket);
  mock->dropChat();
  ASSERT_TRUE(waitFor([&] { return delegate->errors == 2; }));
  connect("second");
  EXPECT_NE(client->socket, firstSocket);
  const auto handshakes = mock->chatHandshakes();
  ASSERT_EQ(handshakes.size(), 3u);
  EXPECT_EQ(handshakes[1].queryItems().at("sessionId"), "first");
  EXPECT_EQ(handshakes[2].queryItems().at("sessionId"), "second");
}

TEST_F(OrvWssClientTest, OnlyWellFormedTextMessagesReachTheDelegate) {
  connect();
  // Stdout is captured because the client prints the size of a received binary frame there.
  testing::internal::CaptureStdout();
  // The 4-byte binary frame is only printed as its size; it is never decoded or delivered.
  mock->sendChatBinary({1, 2, 3, 4});
  mock->sendChatText("{not json");
  mock->sendChatText(R"({"id":1,"type":"first_frame"})");
  mock->sendChatText(R"({"id":"m","type":"rtc_open_info","channelDetailResponse":{}})");
  // Unknown extra keys are ignored. Only this message decodes, while the three text frames before
  // it each log one decode failure.
  mock->sendChatText(R"({"id":"ok","type":"first_frame","content":"你好","extra":[1]})");
  const bool arrived = waitFor([&] { return !delegate->received.empty(); });
  const auto out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(arrived);
  // Running the queue a little longer catches any later delivery of the rejected frames.
  settle();
  ASSERT_EQ(delegate->received.size(), 1u);
  EXPECT_EQ(delegate->received[0].id, "ok");
  EXPECT_EQ(delegate->received[0].content, "你好");
  EXPECT_NE(out.find("Received data: 4\n"), std::string::npos) << out;
  const auto lines = logs.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const auto& l) {
                            return l.level == OrvLogLevel::info && l.text.rfind("JSON 解析失败：", 0) == 0;
                          }),
            3);
}

TEST_F(OrvWssClientTest, AWrongSignatureIsRefusedByTheServerAndReportedAsAnError) {
  // The server rejects the wrong signature with 401, so the delegate gets one error and no
  // connection.
  Cons::setSignature("not-the-signature");
  client->connectChat("token", "s", "p");
  ASSERT_TRUE(waitFor([&] { return delegate->errors == 1; }));
  EXPECT_EQ(delegate->connects, 0);
  EXPECT_FALSE(client->isConnected);
  EXPECT_TRUE(logs.contains(OrvLogLevel::warning,
                            "wss连接失败The server refused the WebSocket connection with status 401."));
  EXPECT_EQ(mock->chatHandshakes().at(0).header("Sec-WebSocket-Protocol"), "not-the-signature");
}

TEST_F(OrvWssClientTest, ACertificateFromAnUnknownAuthorityIsRefused) {
  // TLS verification fails before the upgrade request, so the server records no handshake.
  test::MockServiceScope::distrustTheMockCa();
  client->connectChat("token", "s", "p");
  ASSERT_TRUE(waitFor([&] { return delegate->errors == 1; }));
  EXPECT_TRUE(logs.contains(OrvLogLevel::warning,
                            "wss连接失败The certificate for this server is invalid: unable to get local issuer "
                            "certificate."));
  EXPECT_TRUE(mock->chatHandshakes().empty());
}

TEST_F(OrvWssClientTest, AnAddressThatCannotBeFormedMakesNoSocket) {
  // A host with a space cannot form a URL. No socket is made, yet the error still reaches the
  // delegate through the queue.
  Cons::setHOST("bad host");
  client->connectChat("token", "s", "p");
  EXPECT_EQ(client->socket, nullptr);
  ASSERT_TRUE(waitFor([&] { return delegate->errors == 1; }));
  EXPECT_TRUE(logs.contains(
      OrvLogLevel::warning,
      "wss连接失败The URL is not valid: \"wss://bad host/openapi/interactive/websocket?sessionId=s&scope=public\"."));
}

TEST_F(OrvWssClientTest, AServerCloseMarksTheClientNotConnected) {
  connect();
  testing::internal::CaptureStdout();
  // A server close with code 4001 is not an error. The reason and code are printed to stdout.
  mock->closeChat(4001, "bye");
  const bool closed = waitFor([&] { return !client->isConnected; });
  const auto out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(closed);
  EXPECT_NE(out.find("websocket is disconnected: bye with code: 4001\n"), std::string::npos) << out;
  EXPECT_EQ(delegate->errors, 0);
  EXPECT_EQ(client->sendMessage("late", std::nullopt, OrvMessageType::answer), std::nullopt);
  EXPECT_TRUE(logs.containsText("socket not ready to send"));
  // The heartbeat keeps ticking, sending nothing.
  clock.fastForward(5s);
  // The heartbeat timer survives a server close and still logs each tick.
  EXPECT_EQ(logs.count("send heart beat"), 1u);
  settle();
  EXPECT_TRUE(textFrames().empty());
}

TEST_F(OrvWssClientTest, AServerCloseFollowedByTheEndOfTheStreamIsNoError) {
  // The server sends its close frame, then drops TCP without a TLS close_notify.
  connect();
  testing::internal::CaptureStdout();
  mock->closeChatAndDrop(1000);
  const bool closed = waitFor([&] { return !client->isConnected; });
  settle();
  const auto out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(closed);
  // The close reason is empty, so two spaces stand before "with".
  EXPECT_EQ(out, "websocket is disconnected:  with code: 1000\n");
  EXPECT_EQ(delegate->errors, 0);
  EXPECT_FALSE(logs.containsText("wss连接失败"));
}

TEST_F(OrvWssClientTest, EventsWithoutAnActionChangeNothing) {
  connect();
  logs.clear();
  using Kind = net::WebSocketEvent::Kind;
  // None of these event kinds logs anything or changes the connection state.
  for (const auto kind : {Kind::pong, Kind::ping, Kind::viabilityChanged, Kind::reconnectSuggested, Kind::peerClosed}) {
    client->didReceive(net::WebSocketEvent::of(kind), *client->socket);
  }
  EXPECT_TRUE(client->isConnected);
  EXPECT_TRUE(logs.texts().empty());
  EXPECT_EQ(delegate->connects + delegate->errors, 1);

  // A cancelled event lowers the flag without an error. An error event with no detail logs only
  // the bare prefix and counts one error.
  client->didReceive(net::WebSocketEvent::of(Kind::cancelled), *client->socket);
  EXPECT_FALSE(client->isConnected);
  EXPECT_EQ(delegate->errors, 0);
  client->didReceive(net::WebSocketEvent::errorWith(std::nullopt), *client->socket);
  EXPECT_EQ(logs.texts(), std::vector<std::string>{"wss连接失败"});
  EXPECT_EQ(delegate->errors, 1);
}

TEST_F(OrvWssClientTest, SurvivesLargeFramesBurstsAndADropMidFrame) {
  auto quiet = mock->chatScript();
  quiet.answerTalk = false;  // only the frames this test sends come back
  mock->setChatScript(quiet);
  connect();
  // One MiB, with a letter every 1009 bytes, so a shifted or cut payload would not match.
  std::string big(1024 * 1024, 'y');
  for (std::size_t i = 0; i < big.size(); i += 1009) big[i] = static_cast<char>('A' + i % 26);
  mock->sendChatMessage({{"id", "big"}, {"type", "first_frame"}, {"content", big}});
  ASSERT_TRUE(waitFor([&] { return delegate->received.size() == 1; }));
  EXPECT_EQ(delegate->received[0].content, big);
  // The same payload goes the other way and must come back in the frame's text unchanged.
  ASSERT_TRUE(client->sendMessage(big, "big", OrvMessageType::answer));
  ASSERT_TRUE(waitForTextFrames(1));
  EXPECT_EQ(textFrames()[0].json()->at("text"), big);

  logs.clear();
  // A thousand messages each way are interleaved. Index 0 is the big message, so the counts reach
  // 1001 and order holds in both directions.
  for (int i = 0; i < 1000; ++i) {
    mock->sendChatMessage({{"id", std::to_string(i)}, {"type", "last_frame"}});
    client->sendMessage(std::to_string(i), std::to_string(i), OrvMessageType::answer);
  }
  ASSERT_TRUE(waitFor([&] { return delegate->received.size() == 1001 && mock->chatFrameCount() == 1001; }));
  const auto frames = textFrames();
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(delegate->received[1 + i].id, std::to_string(i));
    ASSERT_EQ(frames[1 + i].payload, wireForm(std::to_string(i), "answer", std::to_string(i)));
  }

  // The connection is cut partway through a frame: the delegate gets an error and never sees the
  // partial message.
  mock->dropChatMidFrame();
  ASSERT_TRUE(waitFor([&] { return delegate->errors == 1; }));
  EXPECT_FALSE(client->isConnected);
  EXPECT_EQ(delegate->received.size(), 1001u) << "half a frame never reaches the delegate";
  // A later connectChat brings the connection back, and the delegate sees a second connect.
  client->connectChat("token", "ignored", "p");
  ASSERT_TRUE(waitFor([&] { return delegate->connects == 2; }));
}

TEST_F(OrvWssClientTest, AFloodOfMessagesIsHeldToTheBoundAndEveryOneArrives) {
  auto quiet = mock->chatScript();
  quiet.answerTalk = false;
  mock->setChatScript(quiet);
  connect();
  const json message = {{"id", "m"}, {"type", "last_frame"}, {"content", std::string(4000, 'c')}};
  constexpr std::size_t kMessages = 4000;  // 16 MB, four times the bound
  mock->chatSockets().flood(message.dump(), kMessages);
  // The main queue stands still: the connection holds the bound and one message, no more.
  ASSERT_TRUE(test::eventually(
      [&] { return client->socket->pendingBytes() > net::WebSocketRequest::kDefaultMaxPendingBytes; }));
  // While the main queue does not run, pending bytes exceed the bound by at most one message plus
  // 256 bytes of framing slack.
  EXPECT_LE(client->socket->pendingBytes(),
            net::WebSocketRequest::kDefaultMaxPendingBytes + message.dump().size() + 256);
  // Once the queue runs, all 4000 messages drain, and the last keeps its full content.
  ASSERT_TRUE(waitFor([&] { return delegate->received.size() == kMessages; }));
  EXPECT_EQ(delegate->received.back().content, message["content"].get<std::string>());
}

TEST_F(OrvWssClientTest, UndecodableFramesAreLoggedAtMostTenTimesAnIntervalThenCounted) {
  connect();
  // The sentinel follows the flood, so its arrival means every bad frame before it has been
  // handled.
  const json sentinel = {{"id", "s"}, {"type", "last_frame"}};
  const auto undecodable = [&] {
    const auto texts = logs.texts();
    return std::count_if(texts.begin(), texts.end(), [](const auto& t) { return t.rfind("JSON 解析失败：", 0) == 0; });
  };
  mock->chatSockets().flood("{not json", 1000);
  mock->sendChatMessage(sentinel);
  ASSERT_TRUE(waitFor([&] { return delegate->received.size() == 1; }));
  // Of the 1000 bad frames, only 10 are logged in the first interval.
  EXPECT_EQ(undecodable(), 10);

  // Ten seconds starts a new interval. The 5 new bad frames are logged one by one, making 15, and
  // a summary reports the 990 earlier ones that were not logged.
  clock.fastForward(10s);
  mock->chatSockets().flood("{not json", 5);
  mock->sendChatMessage(sentinel);
  ASSERT_TRUE(waitFor([&] { return delegate->received.size() == 2; }));
  EXPECT_EQ(undecodable(), 15);
  EXPECT_TRUE(logs.contains(OrvLogLevel::info, "wss: frames dropped: 990 more in 10 s, not logged one by one"));
}

TEST_F(OrvWssClientTest, CloseFreesTheSocketWithinTheTimeOutWhenTheServerStopsReading) {
  connect();
  // The server stops reading, and 30 writes of 900000 bytes, about 27 MB, stall in the socket
  // buffers.
  mock->chatSockets().stopReading();
  // Far more than the socket buffers take: the writes stall, and the close waits behind them.
  for (int i = 0; i < 30; ++i) client->sendData({"big", "answer", std::string(900000, 'b')});
  client->close();
  // close arms one deadline timer. The connection stays open until kConnectTimeout passes, and
  // then the socket is freed and the timer disarmed.
  ASSERT_TRUE(waitFor([&] { return queue().armedTimerCount() == 1; })) << "the close deadline";
  EXPECT_EQ(test::socketsConnectedTo(mock->port()), 1u);
  clock.fastForward(OrvWssClient::kConnectTimeout);
  ASSERT_TRUE(waitFor([&] { return test::socketsConnectedTo(mock->port()) == 0; }));
  EXPECT_EQ(queue().armedTimerCount(), 0u);
  // Resuming reading lets the server see that the connection has ended.
  mock->chatSockets().resumeReading();
  ASSERT_TRUE(waitFor([&] { return mock->openChatConnections() == 0; }));
}

TEST_F(OrvWssClientTest, DestroyingTheClientWritesItsDiagnosticLine) {
  testing::internal::CaptureStdout();
  // Resetting the fixture's pointer destroys the client here, and its destructor prints the
  // diagnostic line.
  client.reset();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "wss deinit\n");
}

}  // namespace
}  // namespace tzsdk
