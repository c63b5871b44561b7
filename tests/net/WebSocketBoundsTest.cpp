// What a WebSocket connection holds, whatever the server does: a scripted stand-in floods it,
// sends it oversized frames or stops reading, and the bounds are checked by counting (bytes
// pending for the main queue, timers, descriptors, log lines). The close deadline follows the
// main queue's manual clock.
#include <gtest/gtest.h>

#include "platform/dispatch/MainQueue.h"
#include "platform/net/WebSocket.h"
#include "support/DiagnosticCapture.h"
#include "support/Eventually.h"
#include "support/ManualClockScope.h"
#include "support/MockServiceScope.h"
#include "support/OpenSockets.h"

namespace tzsdk::net {
namespace {

using namespace std::chrono_literals;
using Kind = WebSocketEvent::Kind;
using Level = DiagnosticLog::Level;

// Records every event, and the most the connection held for the main queue at any of them.
class Recorder : public WebSocketDelegate {
 public:
  void didReceive(const WebSocketEvent& event, WebSocket& socket) override {
    // The most bytes held for the main queue is sampled at every event, so it is the peak seen at
    // a delivery, not between deliveries.
    mostPending = std::max(mostPending, socket.pendingBytes());
    textCount += event.kind == Kind::text;
    events.push_back(event);
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (e.kind == Kind::text) out.push_back(e.text);
    }
    return out;
  }
  std::vector<Kind> kinds() const {
    std::vector<Kind> out;
    for (const auto& e : events) out.push_back(e.kind);
    return out;
  }
  std::vector<WebSocketEvent> events;
  std::size_t textCount = 0;
  std::size_t mostPending = 0;
};

class WebSocketBoundsTest : public ::testing::Test {
 protected:
  // The service runs on the same manual clock as the scope, so fastForward moves both sides'
  // deadlines together.
  static mock::MockService::Options serviceOptions(const test::ManualClockScope& clock) {
    mock::MockService::Options options;
    options.clock = clock.sharedClock();
    return options;
  }
  static dispatch::MainQueue& queue() { return dispatch::MainQueue::shared(); }
  // The caller's request supplies bounds such as maxPendingBytes, maxFrameBytes and timeout; the
  // URL and headers are overwritten with the service's address and signature. Opening must produce
  // exactly one event, connected.
  std::shared_ptr<WebSocket> open(WebSocketRequest request = {}) {
    request.url = "wss://" + mock->host() + "/openapi/interactive/websocket?sessionId=s-1&scope=public";
    request.headers = {{"Sec-WebSocket-Protocol", mock->signature()}};
    auto socket = WebSocket::make(std::move(request));
    socket->setDelegate(recorder);
    socket->connect();
    EXPECT_TRUE(queue().runUntil([&] { return !recorder->events.empty(); }, test::kPeerWait));
    EXPECT_EQ(recorder->kinds(), (std::vector<Kind>{Kind::connected}));
    return socket;
  }
  // Counts the client-side sockets connected to the service's port, to show when the descriptor is
  // freed.
  std::size_t clientSockets() const { return test::socketsConnectedTo(mock->port()); }

  // Members are built in declaration order, so the clock exists before the service reads it in
  // serviceOptions.
  test::ManualClockScope clock;
  test::MockServiceScope mock{serviceOptions(clock)};
  test::DiagnosticCapture diagnostics;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(WebSocketBoundsTest, ReadingPausesWhileTheMainQueueHoldsTheBoundAndResumesAsItDrains) {
  WebSocketRequest request;
  request.maxPendingBytes = 256 * 1024;
  auto socket = open(request);
  const std::string frame(8 * 1024, 'f');
  constexpr std::size_t kFrames = 2000;  // 16 MiB, sixty times the bound
  mock->chatSockets().flood(frame, kFrames);
  mock->sendChatText("last");

  // The main queue stands still: the connection reads until it holds the bound, then stops.
  ASSERT_TRUE(test::eventually([&] { return socket->pendingBytes() > request.maxPendingBytes; }));
  // Each frame is allowed its size plus 256 bytes on top of the bound: mostFor(1) = 262144 + 8192
  // + 256 = 270592.
  const auto mostFor = [&](std::size_t frames) { return request.maxPendingBytes + frames * (frame.size() + 256); };
  EXPECT_LE(socket->pendingBytes(), mostFor(1)) << "the bound, and the one frame that crossed it";

  // As the main queue handles what is there, reading resumes: everything arrives, in order.
  ASSERT_TRUE(queue().runUntil([&] { return recorder->textCount == kFrames + 1; }, 120s));
  const auto texts = recorder->texts();
  EXPECT_EQ(texts.back(), "last");
  EXPECT_EQ(std::count(texts.begin(), texts.end(), frame), static_cast<long>(kFrames));
  EXPECT_LE(recorder->mostPending, mostFor(1));
  EXPECT_EQ(recorder->kinds().front(), Kind::connected);
  queue().runPending();
  // Once pending work is run, nothing is left held.
  EXPECT_EQ(socket->pendingBytes(), 0u);
}

// Twenty thousand one-byte frames hold only 20000 bytes of text, less than the 65536 bound. The
// pending count can pass the bound only because each queued frame is counted with 256 bytes more
// than its text; the limit of bound + 257 is one such frame.
TEST_F(WebSocketBoundsTest, AFloodOfTinyFramesCountsWhatEachHoldsInTheQueue) {
  WebSocketRequest request;
  request.maxPendingBytes = 64 * 1024;
  auto socket = open(request);
  constexpr std::size_t kFrames = 20000;
  mock->chatSockets().flood("x", kFrames);
  ASSERT_TRUE(test::eventually([&] { return socket->pendingBytes() > request.maxPendingBytes; }));
  EXPECT_LE(socket->pendingBytes(), request.maxPendingBytes + 257);
  ASSERT_TRUE(queue().runUntil([&] { return recorder->textCount == kFrames; }, 120s));
  EXPECT_LE(recorder->mostPending, request.maxPendingBytes + 257);
}

// A frame exactly at the limit is delivered; a larger one is dropped with one warning, and the
// text sent after it still arrives on the same connection.
TEST_F(WebSocketBoundsTest, AFrameOverTheLimitIsDroppedAndTheConnectionLivesOn) {
  const struct {
    const char* name;
    std::size_t limit;
    std::uint64_t frame;
  } cases[] = {
      {"one byte over", 1000, 1001},
      {"over 64 MiB, the old limit of the transport", WebSocketRequest::kDefaultMaxFrameBytes, 64 * 1024 * 1024 + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorder->events.clear();
    recorder->textCount = 0;
    WebSocketRequest request;
    request.maxFrameBytes = c.limit;
    auto socket = open(request);
    // Warnings are counted as a difference because the capture keeps lines from the earlier case.
    const auto before = diagnostics.count(Level::warning, "WebSocket: a text frame of");
    mock->chatSockets().sendText(std::string(c.limit, 'a'));  // at the limit: delivered
    mock->chatSockets().sendOversizedFrame(c.frame);
    mock->sendChatText("after");
    ASSERT_TRUE(queue().runUntil([&] { return recorder->textCount == 2; }, 120s));
    EXPECT_EQ(recorder->texts(), (std::vector<std::string>{std::string(c.limit, 'a'), "after"}));
    EXPECT_EQ(recorder->kinds(), (std::vector<Kind>{Kind::connected, Kind::text, Kind::text}));
    EXPECT_EQ(diagnostics.count(Level::warning, "WebSocket: a text frame of " + std::to_string(c.frame) +
                                                    " bytes from " + mock->host() + " was dropped: the limit is " +
                                                    std::to_string(c.limit) + " bytes."),
              1u);
    EXPECT_EQ(diagnostics.count(Level::warning, "WebSocket: a text frame of") - before, 1u);
    socket->disconnect();
    // Four events in all: connected, the two texts, then disconnected.
    ASSERT_TRUE(queue().runUntil([&] { return recorder->events.size() == 4; }, test::kPeerWait));
    EXPECT_EQ(recorder->events.back().kind, Kind::disconnected);
  }
}

// The limit is 10, and 500 frames of 11 bytes are all dropped. Only the first 10 are logged one by
// one. After the clock moves 10 s, the next drop writes a summary of the other 490 (500 - 10) and
// then logs 5 more: 15 "was dropped" lines plus the summary make 16.
TEST_F(WebSocketBoundsTest, DroppedFramesAreLoggedAtMostTenTimesAnIntervalThenCounted) {
  WebSocketRequest request;
  request.maxFrameBytes = 10;
  auto socket = open(request);
  mock->chatSockets().flood(std::string(11, 'j'), 500);
  mock->sendChatText("sentinel");
  // The sentinel comes after the flood, so once it arrives every earlier frame has been handled.
  ASSERT_TRUE(queue().runUntil([&] { return recorder->textCount == 1; }, test::kPeerWait));
  EXPECT_EQ(diagnostics.count(Level::warning, "was dropped"), 10u);

  clock.fastForward(10s);
  mock->chatSockets().flood(std::string(11, 'j'), 5);
  mock->sendChatText("sentinel");
  ASSERT_TRUE(queue().runUntil([&] { return recorder->textCount == 2; }, test::kPeerWait));
  EXPECT_EQ(diagnostics.count(Level::warning, "WebSocket: frames dropped: 490 more in 10 s, not logged one by one"),
            1u);
  EXPECT_EQ(diagnostics.count(Level::warning, "was dropped"), 15u);
  EXPECT_EQ(diagnostics.lines().size(), 16u);
}

// The service stops reading and 48 writes of 512 KiB (24 MiB) stall. Whether the owner disconnects
// or drops its last reference, one deadline is armed; the socket stays open until the 5 s
// time-out, then it is freed and the timer is gone.
TEST_F(WebSocketBoundsTest, TheSocketIsFreedWithinTheTimeOutWhenTheServerStopsReading) {
  const struct {
    const char* name;
    bool letGo;  // the owner lets go of the socket instead of disconnecting it
  } cases[] = {{"disconnect", false}, {"let go", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorder->events.clear();
    // Reading stops before the socket opens, so none of the writes can drain.
    mock->chatSockets().stopReading();
    WebSocketRequest request;
    request.timeout = 5s;
    auto socket = open(request);
    EXPECT_EQ(clientSockets(), 1u);
    // Far more than the socket buffers take: the writes stall, and the close waits behind them.
    for (int i = 0; i < 48; ++i) socket->write(std::string(512 * 1024, 'w'));
    if (c.letGo) {
      socket.reset();
    } else {
      socket->disconnect();
    }
    ASSERT_TRUE(queue().runUntil([] { return queue().armedTimerCount() == 1; }, test::kPeerWait)) << "one deadline";
    EXPECT_EQ(clientSockets(), 1u) << "the closing handshake has its time";

    // Advances the manual clock by exactly the request's 5 s time-out.
    clock.fastForward(5s);
    ASSERT_TRUE(queue().runUntil([&] { return clientSockets() == 0; }, test::kPeerWait)) << "freed at the time-out";
    EXPECT_EQ(queue().armedTimerCount(), 0u);
    if (!c.letGo) {
      ASSERT_TRUE(queue().runUntil([&] { return recorder->events.size() == 2; }, test::kPeerWait));
      EXPECT_EQ(recorder->events[1].kind, Kind::disconnected);
      // A disconnect asked for by the owner is reported with close code 1000, even though the
      // handshake ran out of time.
      EXPECT_EQ(recorder->events[1].code, 1000);
    }
    // Reading resumes so the service can close its side, and the next case starts with no chat
    // connection open.
    mock->chatSockets().resumeReading();
    ASSERT_TRUE(queue().runUntil([&] { return mock->openChatConnections() == 0; }, test::kPeerWait));
  }
}

}  // namespace
}  // namespace tzsdk::net
