/*
 * Tests WebSocket against a mock chat service run by MockServiceScope. Each test builds a socket
 * with makeSocket, connects it, and pumps the main queue with waitFor until the Recorder delegate
 * has seen enough events. It then compares those events with the frames and handshakes the mock
 * recorded. The cases cover handshake headers, text and binary exchange, each way a connection
 * ends, failures to open, reopening, ordering under bursts, and silence after the socket is
 * released.
 */
#include <gtest/gtest.h>

#include "platform/dispatch/MainQueue.h"
#include "platform/net/WebSocket.h"
#include "support/LoopbackPort.h"
#include "support/MockServiceScope.h"

namespace tzsdk::net {
namespace {

using namespace std::chrono_literals;
using Kind = WebSocketEvent::Kind;
using mock::ChatFrame;

// Keeps every delivered event in arrival order, so the tests can index events[n] by the order in
// which things happened.
class Recorder : public WebSocketDelegate {
 public:
  void didReceive(const WebSocketEvent& event, WebSocket& socket) override {
    // Sticky: a single delivery off the main thread turns onMain false for the rest of the test.
    onMain = onMain && dispatch::MainQueue::shared().isMainThread();
    // sockets[i] pairs with events[i], so a test can check that the delegate was handed the very
    // object it created.
    sockets.push_back(&socket);
    events.push_back(event);
  }
  std::vector<Kind> kinds() const {
    std::vector<Kind> out;
    for (const auto& e : events) out.push_back(e.kind);
    return out;
  }
  std::size_t count(Kind kind) const {
    std::size_t n = 0;
    // The comparison adds 0 or 1 per event.
    for (const auto& e : events) n += e.kind == kind;
    return n;
  }
  std::vector<WebSocketEvent> events;
  std::vector<WebSocket*> sockets;
  bool onMain = true;
};

class WebSocketTest : public ::testing::Test {
 protected:
  // An empty url selects the mock's own endpoint with its sessionId and scope query. The protocol
  // header carries the signature, so passing any other value, as the refusal test does, makes the
  // mock answer 401.
  std::shared_ptr<WebSocket> makeSocket(std::string protocol, std::string url = {}) {
    WebSocketRequest request;
    request.url = url.empty() ? "wss://" + mock->host() + "/openapi/interactive/websocket?sessionId=s-1&scope=public"
                              : url;
    request.headers = {{"Sec-WebSocket-Protocol", std::move(protocol)}};
    auto socket = WebSocket::make(std::move(request));
    socket->setDelegate(recorder);
    return socket;
  }
  // The tests treat a false result from runUntil as failure, through ASSERT_TRUE.
  bool waitFor(const std::function<bool()>& done) { return dispatch::MainQueue::shared().runUntil(done); }
  // Uses >= rather than == so that extra events cannot stall the wait; the tests check exact
  // counts separately.
  bool waitForEvents(std::size_t n) { return waitFor([&] { return recorder->events.size() >= n; }); }
  // Leaves out close and binary frames, so the indices count only text messages the client wrote.
  std::vector<ChatFrame> textFrames() {
    std::vector<ChatFrame> out;
    for (auto& f : mock->chatFrames()) {
      if (f.kind == ChatFrame::Kind::text) out.push_back(f);
    }
    return out;
  }

  test::MockServiceScope mock;
  // Shared by every socket a test makes; looping tests clear its events between cases so each new
  // socket's events start at index 0.
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(WebSocketTest, OpensWithTheProtocolHeaderAndExchangesFrames) {
  auto socket = makeSocket(mock->signature());
  socket->connect();
  ASSERT_TRUE(waitForEvents(1));
  ASSERT_EQ(recorder->events[0].kind, Kind::connected);
  // The connected event carries the response headers, which must echo the signature the request
  // offered.
  EXPECT_EQ(findHeader(recorder->events[0].headers, "sec-websocket-protocol"), mock->signature());
  EXPECT_EQ(recorder->sockets[0], socket.get());

  const auto handshake = mock->chatHandshakes().at(0);
  EXPECT_EQ(handshake.path, "/openapi/interactive/websocket");
  EXPECT_EQ(handshake.query, "sessionId=s-1&scope=public");
  EXPECT_EQ(handshake.header("Sec-WebSocket-Protocol"), mock->signature());
  // The handshake must offer no extensions at all.
  EXPECT_EQ(handshake.header("Sec-WebSocket-Extensions"), std::nullopt) << "no compression";

  // Mixed non-ASCII and ASCII text must reach the server byte for byte.
  socket->write("你好 / hello");
  ASSERT_TRUE(waitFor([&] { return textFrames().size() == 1; }));
  EXPECT_EQ(textFrames()[0].payload, "你好 / hello");

  mock->sendChatText("from server");
  mock->sendChatBinary({1, 2, 3});
  // Three events: connected, then the text and the binary frame, in the order the server sent
  // them.
  ASSERT_TRUE(waitForEvents(3));
  EXPECT_EQ(recorder->events[1].kind, Kind::text);
  EXPECT_EQ(recorder->events[1].text, "from server");
  EXPECT_EQ(recorder->events[2].kind, Kind::binary);
  EXPECT_EQ(recorder->events[2].data, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_TRUE(recorder->onMain);
}

TEST_F(WebSocketTest, ClosesWithTheGivenCodeAfterWhatWasWritten) {
  auto socket = makeSocket(mock->signature());
  socket->connect();
  ASSERT_TRUE(waitForEvents(1));
  socket->write("last words");
  // The close is requested straight after a write, so the close frame must come after the queued
  // text.
  socket->disconnect(1000);
  ASSERT_TRUE(waitForEvents(2));
  EXPECT_EQ(recorder->events[1].kind, Kind::disconnected);
  EXPECT_EQ(recorder->events[1].code, 1000);
  // The service answers the close before it records it.
  ASSERT_TRUE(waitFor([&] { return mock->chatFrames().size() == 2; }));
  const auto frames = mock->chatFrames();
  EXPECT_EQ(frames[0].payload, "last words");
  EXPECT_EQ(frames[1].kind, ChatFrame::Kind::close);
  EXPECT_EQ(frames[1].closeCode, 1000);
  // Beyond the close frames, the mock's side of the connection must also be gone.
  ASSERT_TRUE(waitFor([&] { return mock->openChatConnections() == 0; }));
}

TEST_F(WebSocketTest, ReportsEachWayAConnectionEnds) {
  const struct {
    const char* name;
    std::function<void(mock::MockService&)> serverAction;
    Kind kind;
    std::string reason;
    std::uint16_t code;
    std::optional<std::string> error;
  } cases[] = {
      {"server closes", [](auto& m) { m.closeChat(4000, "bye"); }, Kind::disconnected, "bye", 4000, {}},
      // After the server's close frame, the end of the stream is its close, however TCP ends.
      {"server closes, then drops without close_notify", [](auto& m) { m.closeChatAndDrop(1000, "done"); },
       Kind::disconnected, "done", 1000, {}},
      {"server closes without a reason, then drops", [](auto& m) { m.closeChatAndDrop(4001); }, Kind::disconnected,
       "", 4001, {}},
      {"server drops", [](auto& m) { m.dropChat(); }, Kind::error, "", 0, "The network connection was lost."},
      {"server drops mid-frame", [](auto& m) { m.dropChatMidFrame(); }, Kind::error, "", 0,
       "The network connection was lost."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the events makes each case's connected event index 0 and its ending event index 1.
    recorder->events.clear();
    auto socket = makeSocket(mock->signature());
    socket->connect();
    ASSERT_TRUE(waitForEvents(1));
    // The action receives the underlying service, which it tells to close, close and drop, or
    // drop.
    c.serverAction(mock.service());
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(recorder->events[1].kind, c.kind);
    EXPECT_EQ(recorder->events[1].reason, c.reason);
    EXPECT_EQ(recorder->events[1].code, c.code);
    EXPECT_EQ(recorder->events[1].error, c.error);
    // Nothing follows the end of a connection.
    dispatch::MainQueue::shared().runUntil([] { return false; }, 50ms);
    EXPECT_EQ(recorder->events.size(), 2u);
  }
}

// Three independent failures, each in its own block, so each socket is destroyed before the next
// case starts.
TEST_F(WebSocketTest, RefusalsAndFailuresToOpenAreErrors) {
  {
    auto socket = makeSocket("wrong-signature");
    socket->connect();
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(recorder->events[0].kind, Kind::error);
    EXPECT_EQ(recorder->events[0].error, "The server refused the WebSocket connection with status 401.");
  }
  {
    recorder->events.clear();
    // From here on, TLS verification of the mock fails. The URL case below fails before that
    // point, as its expected message shows.
    test::MockServiceScope::distrustTheMockCa();
    auto socket = makeSocket(mock->signature());
    socket->connect();
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(recorder->events[0].error,
              "The certificate for this server is invalid: unable to get local issuer certificate.");
  }
  {
    recorder->events.clear();
    // The space in the query makes the URL invalid, and the error quotes the URL verbatim.
    auto socket = makeSocket(mock->signature(), "wss://h/ws?sessionId=a b");
    socket->connect();
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(recorder->events[0].error, "The URL is not valid: \"wss://h/ws?sessionId=a b\".");
  }
  // None of the three attempts left a connection open at the mock.
  EXPECT_EQ(mock->openChatConnections(), 0u);
}

// The port accepts but never answers, so nothing but request.timeout (200ms here) can end the
// opening.
TEST_F(WebSocketTest, OpeningTimesOutAtTheRequestTimeOut) {
  test::LoopbackPort silent;
  ASSERT_TRUE(silent.listen());
  WebSocketRequest request;
  request.url = "wss://127.0.0.1:" + std::to_string(silent.port()) + "/ws";
  request.timeout = 200ms;
  auto socket = WebSocket::make(request);
  socket->setDelegate(recorder);
  socket->connect();
  ASSERT_TRUE(waitForEvents(1));
  EXPECT_EQ(recorder->events[0].kind, Kind::error);
  EXPECT_EQ(recorder->events[0].error, "The request timed out.");
}

// Disconnecting before the handshake completes yields only cancelled: no connected event, and no
// disconnected event.
TEST_F(WebSocketTest, DisconnectWhileOpeningCancels) {
  auto socket = makeSocket(mock->signature());
  socket->connect();
  socket->disconnect(1000);
  ASSERT_TRUE(waitForEvents(1));
  EXPECT_EQ(recorder->kinds(), (std::vector<Kind>{Kind::cancelled}));
}

// Drop, reopen, clean close, reopen: five events and three handshakes, each carrying the same
// query, so the request is reused unchanged.
TEST_F(WebSocketTest, ReopensTheSameObjectAfterAnErrorOrAClose) {
  auto socket = makeSocket(mock->signature());
  socket->connect();
  ASSERT_TRUE(waitForEvents(1));
  mock->dropChat();
  ASSERT_TRUE(waitForEvents(2));
  socket->connect();
  ASSERT_TRUE(waitForEvents(3));
  socket->disconnect(1000);
  ASSERT_TRUE(waitForEvents(4));
  socket->connect();
  ASSERT_TRUE(waitForEvents(5));
  EXPECT_EQ(recorder->kinds(), (std::vector<Kind>{Kind::connected, Kind::error, Kind::connected,
                                                  Kind::disconnected, Kind::connected}));
  EXPECT_EQ(mock->chatHandshakes().size(), 3u);
  for (const auto& handshake : mock->chatHandshakes()) EXPECT_EQ(handshake.query, "sessionId=s-1&scope=public");
  socket->connect();  // already open: ignored
  socket->write("still one connection");
  ASSERT_TRUE(waitFor([&] { return textFrames().size() == 1; }));
  // Still three handshakes, which proves the redundant connect opened nothing.
  EXPECT_EQ(mock->chatHandshakes().size(), 3u);
}

TEST_F(WebSocketTest, CarriesLargeFramesAndBurstsInOrder) {
  auto socket = makeSocket(mock->signature());
  socket->connect();
  ASSERT_TRUE(waitForEvents(1));

  // The 1 MiB text gets a letter every 997 bytes, so a misplaced chunk changes its content. For
  // example, index 997 holds 'a' + 997 % 26 = 'a' + 9 = 'j'.
  std::string big(1024 * 1024, 'x');
  for (std::size_t i = 0; i < big.size(); i += 997) big[i] = static_cast<char>('a' + i % 26);
  socket->write(big);
  mock->sendChatText(big);
  // Two events: connected and the server's copy of the big text.
  ASSERT_TRUE(waitForEvents(2));
  EXPECT_EQ(recorder->events[1].text, big);
  ASSERT_TRUE(waitFor([&] { return textFrames().size() == 1; }));
  EXPECT_EQ(textFrames()[0].payload, big);

  for (int i = 0; i < 1000; ++i) {
    socket->write("c" + std::to_string(i));
    mock->sendChatText("s" + std::to_string(i));
  }
  // 1002 events are connected, the big text and 1000 server texts. 1001 mock frames are the big
  // text and 1000 client texts.
  ASSERT_TRUE(waitFor([&] { return recorder->events.size() == 1002 && mock->chatFrameCount() == 1001; }));
  const auto frames = textFrames();
  for (int i = 0; i < 1000; ++i) {
    // Events 0 and 1 are connected and the big text, and frame 0 is the big text, hence the
    // offsets 2 and 1.
    ASSERT_EQ(recorder->events[2 + i].text, "s" + std::to_string(i));
    ASSERT_EQ(frames[1 + i].payload, "c" + std::to_string(i));
  }
}

TEST_F(WebSocketTest, BinaryFramesGoInOrderWithTextOnesAndOnlyWhileOpen) {
  auto socket = makeSocket(mock->signature());
  socket->writeBinary({9});  // not open yet: dropped
  socket->connect();
  ASSERT_TRUE(waitForEvents(1));
  const std::vector<std::uint8_t> sound = {0x00, 0xff, 0x10, 0x80, 0x00};
  socket->writeBinary(sound);
  socket->write("text between");
  socket->writeBinary(std::vector<std::uint8_t>(1280, 0x7f));
  // Three frames, because the write made before connecting is not among them.
  ASSERT_TRUE(waitFor([&] { return mock->chatFrameCount() == 3; }));
  const auto frames = mock->chatFrames();
  EXPECT_EQ(frames[0].kind, ChatFrame::Kind::binary);
  // Built with an explicit length of 5, so the leading and trailing zero bytes take part in the
  // comparison.
  EXPECT_EQ(frames[0].payload, std::string("\x00\xff\x10\x80\x00", 5));
  EXPECT_EQ(frames[1].kind, ChatFrame::Kind::text);
  EXPECT_EQ(frames[1].payload, "text between");
  EXPECT_EQ(frames[2].kind, ChatFrame::Kind::binary);
  EXPECT_EQ(frames[2].payload, std::string(1280, '\x7f'));
}

TEST_F(WebSocketTest, NoEventsReachADelegateAfterItsSocketIsGone) {
  auto socket = makeSocket(mock->signature());
  socket->connect();
  ASSERT_TRUE(waitForEvents(1));
  mock->sendChatText("late");
  socket.reset();  // closes with 1001, silently
  ASSERT_TRUE(waitFor([&] { return mock->openChatConnections() == 0; }));
  dispatch::MainQueue::shared().runUntil([] { return false; }, 50ms);
  // The "late" text was sent before the release, yet neither it nor any ending event may reach the
  // delegate.
  EXPECT_EQ(recorder->kinds(), (std::vector<Kind>{Kind::connected}));
  const auto frames = mock->chatFrames();
  ASSERT_FALSE(frames.empty());
  // The close is the last frame the mock recorded.
  EXPECT_EQ(frames.back().closeCode, 1001);
}

}  // namespace
}  // namespace tzsdk::net
