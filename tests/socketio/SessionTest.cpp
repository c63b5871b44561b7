// The Socket.IO session against the stand-in's conference side over TLS on loopback; the main
// queue and the service share a manual clock, so heartbeats and time-outs run without waiting.
#include <gtest/gtest.h>

#include "platform/owt/protocol/LoginMessage.h"
#include "support/DiagnosticCapture.h"
#include "support/LoopbackPort.h"
#include "support/ManualClockScope.h"
#include "support/MockServiceScope.h"
#include "support/OpenSockets.h"
#include "support/SessionProbe.h"

namespace tzsdk::socketio {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::SessionProbe;
using ErrorKind = SessionError::Kind;
using Level = DiagnosticLog::Level;

// Short heartbeat times let the manual clock cross an interval or a time-out in a few steps; the
// fixture writes them into the server's script, so the open packet carries them to the session.
constexpr auto kPingInterval = 1000ms;
constexpr auto kPingTimeout = 500ms;

// Members are built in declaration order: the clock first, because serviceOptions reads it while
// the mock service is built, and the probe last, because it takes that service. The constructor
// body runs after all of them, so the heartbeat is set before any test connects.
class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    auto script = conference().script();
    script.pingInterval = kPingInterval;
    script.pingTimeout = kPingTimeout;
    conference().setScript(script);
  }

  // Static so it can run in a member initializer; sharing the clock makes the service's timers
  // move only when the test calls fastForward.
  static mock::MockService::Options serviceOptions(const test::ManualClockScope& clock) {
    mock::MockService::Options options;
    options.clock = clock.sharedClock();
    options.conference = true;
    return options;
  }
  mock::ConferenceServer& conference() { return mock->conference(); }
  template <class F>
  void changeScript(F&& change) {
    auto script = conference().script();
    change(script);
    conference().setScript(script);
  }
  json login() const {
    return owt::protocol::loginMessage(mock->conference().issueToken(),
                                       owt::protocol::UserAgent::forThisSystem("0.0.1", {"test", "1"}));
  }
  // Counts exact matches among all frames the server has received so far and waits, through the
  // probe, until at least times copies are there; the result is what waitFor returns.
  bool serverSaw(const std::string& frame, std::size_t times = 1) {
    return probe.waitFor([&] {
      const auto frames = conference().frames();
      return static_cast<std::size_t>(std::count(frames.begin(), frames.end(), frame)) >= times;
    });
  }
  // The predicate never holds, so the main queue runs for the full 30 ms and drains whatever is
  // due; tests use it to show that nothing more happens afterwards.
  void settle() { SessionProbe::queue().runUntil([] { return false; }, 30ms); }

  test::ManualClockScope clock;
  test::MockServiceScope mock{serviceOptions(clock)};
  test::DiagnosticCapture diagnostics;
  SessionProbe probe{mock.service()};
};

TEST_F(SessionTest, ConnectsEmitsWithAcknowledgementAndReceivesServerEvents) {
  const auto sid = probe.connect();
  ASSERT_TRUE(sid.hasValue()) << sid.error().message;
  EXPECT_FALSE(sid->empty());
  EXPECT_EQ(probe.session->state(), Session::State::connected);
  ASSERT_TRUE(probe.session->openPacket().has_value());
  EXPECT_EQ(probe.session->openPacket()->pingInterval, kPingInterval);
  EXPECT_EQ(probe.session->openPacket()->pingTimeout, kPingTimeout);

  // The first handshake asks for Engine.IO 4 with the WebSocket transport on the default path.
  const auto handshake = conference().handshakes().at(0);
  EXPECT_EQ(handshake.path, "/socket.io/");
  EXPECT_EQ(handshake.query, "EIO=4&transport=websocket");
  EXPECT_EQ(conference().frames().at(0), "40") << "the namespace is joined first";

  // Emits with acknowledgement: the ids count from 0, each answer reaches its own callback.
  const auto loggedIn = probe.request("login", login());
  ASSERT_TRUE(loggedIn.hasValue()) << loggedIn.error().message;
  EXPECT_EQ(loggedIn->at(0), "ok");
  // An unknown request is still acknowledged, with an error pair as the list, so the result holds
  // a value rather than an error.
  const auto refused = probe.request("no-such-request", json::object());
  ASSERT_TRUE(refused.hasValue());
  EXPECT_EQ(*refused, json::array({"error", "Unknown request"}));
  const auto events = conference().events();
  ASSERT_EQ(events.size(), 2u);
  // Ack ids follow emit order, 0 then 1.
  EXPECT_EQ(events[0].ackId, 0u);
  EXPECT_EQ(events[1].ackId, 1u);
  EXPECT_EQ(probe.answerCalls, 2u);

  // Without acknowledgement: no id on the wire, nothing pending.
  EXPECT_EQ(probe.session->emit("text", json{{"to", "all"}, {"message", "hi"}}), std::nullopt);
  // The keys arrive sorted, "message" before "to", as a default nlohmann::json object orders its
  // keys; the '4' is the Engine.IO message and the '2' the event, with no id between.
  ASSERT_TRUE(serverSaw(R"(42["text",{"message":"hi","to":"all"}])"));
  EXPECT_EQ(probe.session->pendingAcks(), 0u);

  // Server events reach their handler with the values after the name.
  std::vector<json> received;
  probe.session->on("stream", [&](const json& arguments) { received.push_back(arguments); });
  conference().notify("stream", json{{"id", "s"}, {"status", "remove"}});
  conference().notify("participant", json{{"action", "join"}});  // no handler: logged, dropped
  // A notification without data reaches the handler as an empty list, as the second check below
  // shows.
  conference().notify("stream", std::nullopt);
  ASSERT_TRUE(probe.waitFor([&] { return received.size() == 2; }));
  EXPECT_EQ(received[0], json::array({json{{"id", "s"}, {"status", "remove"}}}));
  EXPECT_EQ(received[1], json::array());
  EXPECT_EQ(diagnostics.count(Level::info, "no handler for the event \"participant\""), 1u);
  // onMain shows that every callback ran on the main queue.
  EXPECT_TRUE(probe.onMain);
  EXPECT_TRUE(probe.disconnects.empty());
}

TEST_F(SessionTest, AnswersEachPingAndEndsWhenTheNextPingIsLate) {
  ASSERT_TRUE(probe.connect().hasValue());
  // The server pings one interval after the opening; the pong goes back at once.
  clock.fastForward(kPingInterval);
  ASSERT_TRUE(serverSaw("3"));
  changeScript([](auto& script) { script.sendPings = false; });

  // The watchdog armed by the open packet would fire now; the ping re-armed it.
  clock.fastForward(kPingTimeout);
  EXPECT_EQ(probe.session->state(), Session::State::connected);
  // Times from the opening at 0: the open packet armed the watchdog for interval plus time-out,
  // 1500 ms, and the ping at 1000 ms moved it to 2500 ms. At 1500 ms the old deadline passes with
  // the session up, at 2499 ms it is still up, and the last millisecond ends it.
  clock.fastForward(kPingInterval - 1ms);
  EXPECT_EQ(probe.session->state(), Session::State::connected);
  EXPECT_TRUE(probe.disconnects.empty());

  clock.fastForward(1ms);
  EXPECT_EQ(probe.session->state(), Session::State::closed);
  ASSERT_EQ(probe.disconnects.size(), 1u);
  EXPECT_EQ(probe.disconnects[0].kind, ErrorKind::pingTimeout);
  // Reaching zero on the server side shows the session closed its socket, not only changed its
  // state.
  ASSERT_TRUE(probe.waitFor([&] { return conference().openConnections() == 0; })) << "the connection is closed";
  // Ten more seconds leave the count at one: no timer left behind reports the end again.
  clock.fastForward(10s);
  EXPECT_EQ(probe.disconnects.size(), 1u) << "reported once";
}

TEST_F(SessionTest, AnUnansweredEmitTimesOutOnceAndItsLateAcknowledgementIsDropped) {
  // A heartbeat that outlasts the acknowledgement's time-out.
  changeScript([](auto& script) {
    script.acknowledge = false;
    script.sendPings = false;
    script.pingTimeout = 60s;
  });
  ASSERT_TRUE(probe.connect().hasValue());
  probe.emit("login", login());
  ASSERT_TRUE(probe.waitFor([&] { return conference().events().size() == 1; }));
  // The probe uses default options, so the default ackTimeout applies; one millisecond short of it
  // nothing has completed.
  clock.fastForward(SessionOptions{}.ackTimeout - 1ms);
  EXPECT_EQ(probe.answerCalls, 0u);
  clock.fastForward(1ms);
  ASSERT_EQ(probe.answerCalls, 1u);
  EXPECT_EQ(probe.answers[0]->error().kind, ErrorKind::timedOut);

  // An Engine.IO message carrying an ack with id 0, the emit that already timed out; it is only
  // logged as a warning naming that id.
  conference().sendText(R"(430["ok"])");
  ASSERT_TRUE(probe.waitFor([&] { return diagnostics.count(Level::warning, "acknowledgement 0") == 1; }));
  EXPECT_EQ(probe.answerCalls, 1u);
  EXPECT_EQ(probe.session->state(), Session::State::connected) << "a timed-out emit does not end the session";
}

TEST_F(SessionTest, EveryPendingAcknowledgementCompletesOnceWhenTheSessionEnds) {
  const struct {
    const char* name;
    std::function<void(mock::ConferenceServer&, SessionProbe&)> end;
    ErrorKind kind;
    bool reported;  // to the disconnect handler
  } cases[] = {
      {"TCP drop", [](auto& server, auto&) { server.drop(); }, ErrorKind::transport, true},
      {"Socket.IO disconnect", [](auto& server, auto&) { server.disconnect(); }, ErrorKind::serverDisconnect, true},
      {"Engine.IO close", [](auto& server, auto&) { server.sendText("1"); }, ErrorKind::serverDisconnect, true},
      {"client disconnect", [](auto&, auto& client) { client.session->disconnect(); }, ErrorKind::clientDisconnect,
       true},
      {"session let go of", [](auto&, auto& client) { client.session.reset(); }, ErrorKind::clientDisconnect, false},
  };
  // With acknowledgements off, both emits of each case stay pending until the session ends.
  changeScript([](auto& script) { script.acknowledge = false; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own probe and session against the same server, so events are counted from
    // before, not from zero.
    SessionProbe client(mock.service());
    ASSERT_TRUE(client.connect().hasValue());
    const auto before = conference().events().size();
    client.emit("login", login());
    client.emit("logout", std::nullopt);
    ASSERT_TRUE(client.waitFor([&] { return conference().events().size() == before + 2; }));

    c.end(conference(), client);
    // Both pending emits complete with the case's kind, whether the server, the connection or the
    // client ended the session.
    ASSERT_TRUE(client.waitFor([&] { return client.answerCalls == 2; }));
    for (const auto& answer : client.answers) EXPECT_EQ(answer->error().kind, c.kind);
    ASSERT_EQ(client.disconnects.size(), c.reported ? 1u : 0u);
    if (c.reported) {
      EXPECT_EQ(client.disconnects[0].kind, c.kind);
    }
    EXPECT_TRUE(client.onMain);

    // Moving past the ack time-out and a whole heartbeat would fire any timer left armed, so a
    // second completion or report would show up after settle.
    clock.fastForward(SessionOptions{}.ackTimeout + kPingInterval + kPingTimeout);
    settle();
    EXPECT_EQ(client.answerCalls, 2u) << "no second completion";
    EXPECT_EQ(client.disconnects.size(), c.reported ? 1u : 0u);
    // The server must also see the connection gone before the next case starts.
    ASSERT_TRUE(client.waitFor([&] { return conference().openConnections() == 0; }));
  }
}

TEST_F(SessionTest, MalformedAndOutOfPlaceFramesAreLoggedAndDropped) {
  // A heartbeat that lets the clock move on by whole intervals of the log's limit.
  changeScript([](auto& script) {
    script.pingInterval = 60s;
    script.pingTimeout = 60s;
  });
  SessionOptions options;
  // A 1000-byte limit lets a modest frame exceed it in the second part.
  options.maxFrameBytes = 1000;
  SessionProbe small(mock.service(), options);
  ASSERT_TRUE(small.connect().hasValue());
  std::vector<json> received;
  small.session->on("text", [&](const json& arguments) { received.push_back(arguments); });

  const std::vector<std::string> frames = {
      "",                                                  // empty
      "x",                                                 // no Engine.IO type
      "bAQID",                                             // Base64 binary
      "4",                                                 // message without a packet
      "42",                                                // event without payload
      R"(42{"a":1})",                                      // event not a list
      R"(42["connect"])",                                  // reserved name
      R"(42["text",)",                                     // broken JSON
      R"(451-["text",{"_placeholder":true}])",             // binary event
      R"(43["ok"])",                                       // acknowledgement without id
      R"(4377["ok"])",                                     // acknowledgement nobody waits for
      R"(40{"sid":"again"})",                              // connect acknowledgement out of place
      R"(44{"message":"late"})",                           // connect error after connecting
      R"(0{"sid":"x","pingInterval":1,"pingTimeout":1})",  // second open packet
      R"(42/other,["text","elsewhere"])",                  // another namespace
  };
  // Ten lines an interval are written one by one: a batch per interval.
  for (std::size_t first = 0; first < frames.size(); first += 10) {
    // The first pass sends frames 0 to 9, the second 10 to 14, each followed by a frame the
    // handler does take.
    for (std::size_t i = first; i < std::min(frames.size(), first + 10); ++i) conference().sendText(frames[i]);
    conference().sendText(R"(42["text","still here"])");
    // Frames are handled in order, so the handler's call after a batch shows the whole batch was
    // handled: one call after the first pass, two after the second.
    ASSERT_TRUE(small.waitFor([&] { return received.size() == first / 10 + 1; }));
    EXPECT_EQ(received.back(), json::array({"still here"}));
    // Ten seconds start a new logging interval, so neither batch goes over ten lines.
    clock.fastForward(10s);
  }
  // One warning per frame, fifteen in all, including the other namespace's frame and the second
  // open packet.
  EXPECT_EQ(diagnostics.count(Level::warning, "Socket.IO: frame dropped: "), frames.size());
  // No summary line, since no interval held more than ten.
  EXPECT_EQ(diagnostics.count(Level::warning, "more in 10 s"), 0u);

  // Over maxFrameBytes: the connection drops it, and says so.
  const auto oversized = R"(42["text",")" + std::string(1000, 'x') + R"("])";
  // The WebSocket layer drops this frame before the session sees it, with its own warning;
  // received reaches three because each pass above added one call.
  conference().sendText(oversized);
  conference().sendText(R"(42["text","still here"])");
  ASSERT_TRUE(small.waitFor([&] { return received.size() == 3; }));
  EXPECT_EQ(
      diagnostics.count(Level::warning, "WebSocket: a text frame of " + std::to_string(oversized.size()) +
                                            " bytes from " + mock->host() + " was dropped: the limit is 1000 bytes."),
      1u);
  EXPECT_EQ(small.session->state(), Session::State::connected);
  EXPECT_TRUE(small.disconnects.empty());
  // The other namespace's frame is the one checked: no line may contain its argument.
  for (const auto& line : diagnostics.lines()) {
    EXPECT_EQ(line.text.find("elsewhere"), std::string::npos) << "frames are not quoted: " << line.text;
  }
}

TEST_F(SessionTest, BadFramesAreLoggedAtMostTenTimesAnIntervalThenCounted) {
  changeScript([](auto& script) {
    script.pingInterval = 60s;
    script.pingTimeout = 60s;
  });
  ASSERT_TRUE(probe.connect().hasValue());
  std::size_t sentinels = 0;
  probe.session->on("sentinel", [&](const json&) { ++sentinels; });

  // Of 5000 undecodable frames only ten are logged; the sentinel is handled after all of them, so
  // the count is final when it arrives.
  conference().sockets().flood("x", 5000);
  conference().sendText(R"(42["sentinel"])");
  ASSERT_TRUE(probe.waitFor([&] { return sentinels == 1; }));
  EXPECT_EQ(diagnostics.count(Level::warning, "Socket.IO: frame dropped: "), 10u);

  // After the interval the 4990 held back are summed in one line; of the 100 events without a
  // handler ten are logged and the other 90 are held back under the same "frames dropped" count.
  clock.fastForward(10s);
  conference().sockets().flood(R"(42["unknown"])", 100);  // events nobody handles
  conference().sendText(R"(42["sentinel"])");
  ASSERT_TRUE(probe.waitFor([&] { return sentinels == 2; }));
  EXPECT_EQ(diagnostics.count(Level::warning, "Socket.IO: frames dropped: 4990 more in 10 s, not logged one by one"),
            1u);
  EXPECT_EQ(diagnostics.count(Level::info, "no handler for the event \"unknown\""), 10u);

  probe.session->disconnect();  // what is held back is counted as the session ends
  EXPECT_EQ(diagnostics.count(Level::warning, "Socket.IO: frames dropped: 90 more in 10 s, not logged one by one"), 1u);
  EXPECT_EQ(diagnostics.count(Level::warning, "Socket.IO: frame dropped: "), 10u);
  EXPECT_EQ(diagnostics.count(Level::info, "no handler for the event"), 10u);
}

TEST_F(SessionTest, APingStormKeepsOneWatchdogAndLeavesNoTimerBehind) {
  ASSERT_TRUE(probe.connect().hasValue());
  auto& queue = SessionProbe::queue();
  // While connected, the watchdog is the only timed work.
  EXPECT_EQ(queue.timedWorkCount(), 1u) << "the watchdog";

  constexpr std::size_t kPings = 20000;
  const auto before = conference().frameCount();
  conference().sockets().flood("2", kPings);
  // Each ping is answered with a pong, so the server's frame count grows by exactly kPings; up to
  // 120 s of queue time is allowed for that.
  ASSERT_TRUE(queue.runUntil([&] { return conference().frameCount() == before + kPings; }, 120s))
      << "every ping answered";
  EXPECT_EQ(conference().frames().back(), "3");
  // However many pings arrive, the single watchdog is re-armed rather than a new timer added.
  EXPECT_EQ(queue.timedWorkCount(), 1u);
  EXPECT_EQ(queue.armedTimerCount(), 1u);

  // The one watchdog counts from the last ping.
  changeScript([](auto& script) { script.sendPings = false; });
  // At 1499 ms after the last ping the session is still up; the next millisecond ends it.
  clock.fastForward(kPingInterval + kPingTimeout - 1ms);
  EXPECT_EQ(probe.session->state(), Session::State::connected);
  clock.fastForward(1ms);
  ASSERT_EQ(probe.disconnects.size(), 1u);
  EXPECT_EQ(probe.disconnects[0].kind, ErrorKind::pingTimeout);
  ASSERT_TRUE(probe.waitFor([&] { return conference().openConnections() == 0; }));
  probe.session.reset();
  // Releasing the ended session leaves no timed work on the queue.
  ASSERT_TRUE(probe.waitFor([&] { return queue.timedWorkCount() == 0; }));
}

TEST_F(SessionTest, AFrameOverTheLimitIsDroppedByTheConnectionAndTheSessionGoesOn) {
  ASSERT_TRUE(probe.connect().hasValue());
  std::vector<json> received;
  probe.session->on("text", [&](const json& arguments) { received.push_back(arguments); });
  // Just over the default limit, and just over 64 MiB, 67108865 bytes.
  const std::uint64_t sizes[] = {SessionOptions{}.maxFrameBytes + 1, 64 * 1024 * 1024 + 1};
  for (const auto size : sizes) {
    SCOPED_TRACE(size);
    conference().sockets().sendOversizedFrame(size);
    conference().sendText(R"(42["text","after"])");
    ASSERT_TRUE(probe.waitFor([&] { return received.size() == 1; }));
    received.clear();
    EXPECT_EQ(diagnostics.count(Level::warning, "WebSocket: a text frame of " + std::to_string(size) + " bytes"), 1u);
    EXPECT_EQ(probe.session->state(), Session::State::connected);
  }
  EXPECT_TRUE(probe.disconnects.empty());
  // The oversized frames never reached the Socket.IO layer, so it logged no drop.
  EXPECT_EQ(diagnostics.count(Level::warning, "Socket.IO: frame dropped"), 0u);
}

TEST_F(SessionTest, EventsThatAskForAnAcknowledgementAreAnswered) {
  ASSERT_TRUE(probe.connect().hasValue());
  std::vector<json> asked;
  // The handler's return value becomes the acknowledgement's list.
  probe.session->onRequest("ask", [&](const json& arguments) {
    asked.push_back(arguments);
    return json::array({"fine", arguments.at(0)});
  });
  probe.session->onRequest("scalar", [](const json&) { return json("only"); });
  probe.session->on("tell", [](const json&) {});

  const struct {
    const char* name;
    std::string request;
    std::string answer;
  } cases[] = {
      {"a handler that answers", R"(427["ask",2])", R"(437["fine",2])"},
      {"an answer that is not a list", R"(428["scalar"])", R"(438["only"])"},
      {"a handler that does not answer", R"(429["tell",{"a":1}])", "439[]"},
      {"no handler", R"(4210["nobody"])", "4310[]"},
  };
  // Ids 7 to 10: a non-list answer is sent as the one element, and a handler registered with on,
  // or none at all, still answers with an empty list.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    conference().sendText(c.request);
    ASSERT_TRUE(serverSaw(c.answer));
  }
  // Without an id, nothing is answered.
  conference().sendText(R"(42["ask",3])");
  conference().sendText(R"(4211["ask",4])");
  ASSERT_TRUE(serverSaw(R"(4311["fine",4])"));
  // The event without an id still reached its handler, which is why 3 is among the arguments.
  EXPECT_EQ(asked, (std::vector<json>{json::array({2}), json::array({3}), json::array({4})}));
  std::size_t acks = 0;
  // rfind from position 0 tests for the "43" prefix; five answers, ids 7 to 11, and none for the
  // event without an id.
  for (const auto& frame : conference().frames()) acks += frame.rfind("43", 0) == 0;
  EXPECT_EQ(acks, 5u);
}

TEST_F(SessionTest, DisconnectAndReleaseFreeTheSocketWhenTheServerStopsReading) {
  ASSERT_TRUE(probe.connect().hasValue());
  auto& queue = SessionProbe::queue();
  // With the server not reading, the client's writes pile up in the socket buffers.
  conference().sockets().stopReading();
  // Far more than the socket buffers take: the writes stall, and the close waits behind them.
  for (int i = 0; i < 30; ++i) EXPECT_EQ(probe.session->emit("text", json(std::string(900000, 't'))), std::nullopt);
  // Every emit above still returned no error, so the disconnect is queued behind the stalled
  // writes.
  probe.session->disconnect();
  probe.session.reset();
  // The one armed timer is the deadline for that close; until it passes the socket stays
  // connected.
  ASSERT_TRUE(probe.waitFor([&] { return queue.armedTimerCount() == 1; })) << "the close deadline";
  EXPECT_EQ(test::socketsConnectedTo(mock->port()), 1u);

  // Passing connectTimeout gives up on the close and frees the socket, leaving no timed work.
  clock.fastForward(SessionOptions{}.connectTimeout);
  ASSERT_TRUE(probe.waitFor([&] { return test::socketsConnectedTo(mock->port()) == 0; }));
  EXPECT_EQ(queue.timedWorkCount(), 0u);
  // Resuming lets the server read to the end and see the connection gone.
  conference().sockets().resumeReading();
  ASSERT_TRUE(probe.waitFor([&] { return conference().openConnections() == 0; }));
}

TEST_F(SessionTest, ConnectFailuresAreReportedOnceWithTheirKind) {
  test::LoopbackPort silent;
  // One port listens without answering; the other has nothing listening.
  ASSERT_TRUE(silent.listen());
  test::LoopbackPort closed;
  closed.close();
  const auto at = [](std::uint16_t port) { return SessionOptions::endpointUrl("127.0.0.1:" + std::to_string(port)); };
  const struct {
    const char* name;
    std::string url;
    std::optional<std::string> connectError;
    ErrorKind kind;
    std::string message;
  } cases[] = {
      {"namespace refused", "", "Not authorized", ErrorKind::refused, "Not authorized"},
      {"Engine.IO 3 asked for", "wss://" + mock->host() + "/socket.io/?EIO=3&transport=websocket", std::nullopt,
       ErrorKind::transport, "The server refused the WebSocket connection with status 400."},
      {"nobody listening", at(closed.port()), std::nullopt, ErrorKind::transport, "Could not connect to the server."},
      {"server never answers", at(silent.port()), std::nullopt, ErrorKind::timedOut,
       "The server did not accept the connection in time."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case sets its own connectError; nullopt clears the previous case's refusal.
    changeScript([&](auto& script) { script.connectError = c.connectError; });
    SessionOptions options;
    options.url = c.url;
    SessionProbe failing(mock.service(), options);
    std::optional<Expected<std::string, SessionError>> outcome;
    int calls = 0;
    failing.session->connect([&](Expected<std::string, SessionError> result) {
      ++calls;
      outcome = std::move(result);
    });
    // For the silent port nothing completes before the deadline; only passing connectTimeout
    // produces the timedOut result.
    if (c.kind == ErrorKind::timedOut) {
      settle();
      EXPECT_EQ(calls, 0);
      clock.fastForward(options.connectTimeout);
    }
    ASSERT_TRUE(failing.waitFor([&] { return outcome.has_value(); }));
    ASSERT_FALSE(outcome->hasValue());
    EXPECT_EQ(outcome->error().kind, c.kind);
    EXPECT_EQ(outcome->error().message, c.message);
    // Another whole connect time-out and a settle leave one call: no case completes twice.
    clock.fastForward(options.connectTimeout);
    settle();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(failing.disconnects.empty()) << "never connected, so no disconnect report";
    EXPECT_EQ(failing.session->state(), Session::State::closed);
  }
}

TEST_F(SessionTest, RefusedEmitsAnswerThroughTheirCallbackOnALaterTurn) {
  // A maxPayload of 200 in the handshake makes the 300-character text below too large to send.
  changeScript([](auto& script) { script.maxPayload = 200; });
  // Before connecting the emit is refused with notConnected, but the answer comes through the
  // callback on a later turn of the queue.
  probe.emit("login", login());
  EXPECT_EQ(probe.answerCalls, 0u) << "not from inside the call";
  ASSERT_TRUE(probe.waitFor([&] { return probe.answerCalls == 1; }));
  EXPECT_EQ(probe.answers[0]->error().kind, ErrorKind::notConnected);
  // An emit without acknowledgement returns its refusal at once instead.
  EXPECT_EQ(probe.session->emit("text", json("x")).value().kind, ErrorKind::notConnected);

  ASSERT_TRUE(probe.connect().hasValue());
  const struct {
    const char* name;
    std::string event;
    json data;
    ErrorKind kind;
  } cases[] = {
      {"reserved name", "disconnect", json::object(), ErrorKind::invalidArgument},
      {"empty name", "", json::object(), ErrorKind::invalidArgument},
      {"over maxPayload", "text", json(std::string(300, 'x')), ErrorKind::invalidArgument},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each refusal comes back both ways: as emit's return value and through the request's
    // callback.
    EXPECT_EQ(probe.session->emit(c.event, c.data).value().kind, c.kind);
    const auto answer = probe.request(c.event, c.data);
    ASSERT_FALSE(answer.hasValue());
    EXPECT_EQ(answer.error().kind, c.kind);
  }
  EXPECT_EQ(conference().events().size(), 0u) << "nothing refused was sent";

  std::optional<Expected<std::string, SessionError>> again;
  // Connecting again while connected is refused with invalidState through the callback, and the
  // live session goes on.
  probe.session->connect([&](auto result) { again = std::move(result); });
  ASSERT_TRUE(probe.waitFor([&] { return again.has_value(); }));
  EXPECT_EQ(again->error().kind, ErrorKind::invalidState);
  EXPECT_EQ(probe.session->state(), Session::State::connected);
}

}  // namespace
}  // namespace tzsdk::socketio
