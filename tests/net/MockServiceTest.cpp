// The stand-in service's own behaviour, as the library's clients and the session tests rely on it.
#include <atomic>

#include <gtest/gtest.h>

#include "platform/dispatch/MainQueue.h"
#include "platform/net/HttpSession.h"
#include "platform/net/WebSocket.h"
#include "support/ManualClockScope.h"
#include "support/MockServiceScope.h"

namespace tzsdk::net {
namespace {

using namespace std::chrono_literals;
using mock::HttpReply;
using mock::MockService;

// Records when the socket connects and parses each text frame; parsing with exceptions off gives a
// discarded value for bad text instead of throwing.
class TextCollector : public WebSocketDelegate {
 public:
  void didReceive(const WebSocketEvent& event, WebSocket&) override {
    if (event.kind == WebSocketEvent::Kind::connected) connected = true;
    if (event.kind == WebSocketEvent::Kind::text) {
      messages.push_back(nlohmann::json::parse(event.text, nullptr, false));
    }
  }
  bool connected = false;
  std::vector<nlohmann::json> messages;
};

// The chat side on the main queue's manual clock: its delays move only with fastForward.
class MockChatTest : public ::testing::Test {
 protected:
  // The mock takes the main queue's clock, so its delays move only with fastForward.
  static MockService::Options onManualClock() {
    MockService::Options options;
    options.clock = dispatch::MainQueue::shared().clock();
    return options;
  }

  void SetUp() override {
    WebSocketRequest request;
    request.url = "wss://" + mock->host() + "/openapi/interactive/websocket?sessionId=s&scope=public";
    request.headers = {{"Sec-WebSocket-Protocol", mock->signature()}};
    // The signature travels in Sec-WebSocket-Protocol.
    socket = WebSocket::make(request);
    socket->setDelegate(collector);
    socket->connect();
    // The fixture hands each test a connected socket; a failed ASSERT here ends the test before
    // its body runs.
    ASSERT_TRUE(queue().runUntil([&] { return collector->connected; }));
  }

  static dispatch::MainQueue& queue() { return dispatch::MainQueue::shared(); }
  // Sent as indented JSON text.
  void send(const nlohmann::json& message) { socket->write(message.dump(2)); }
  bool waitForMessages(std::size_t n) {
    return queue().runUntil([&] { return collector->messages.size() >= n; });
  }
  // Spins the queue for about 50ms with a predicate that never holds, letting frames arrive; the
  // result is ignored.
  void settle() { queue().runUntil([] { return false; }, 50ms); }

  // Declared before mock, so the manual clock is in place when onManualClock reads the main
  // queue's clock, and it is destroyed after the mock.
  test::ManualClockScope clock;
  test::MockServiceScope mock{onManualClock()};
  std::shared_ptr<TextCollector> collector = std::make_shared<TextCollector>();
  std::shared_ptr<WebSocket> socket;
};

TEST_F(MockChatTest, AnswersRtcOpenWithTheConfiguredJoinDetails) {
  // The script is copied, changed and set back; fields not set keep their defaults.
  auto script = mock->chatScript();
  script.channelDetail.token = "conference-token-7";
  script.channelDetail.owtStreamId = "stream-7";
  mock->setChatScript(script);
  send({{"id", "Q-1"}, {"type", "rtc_open"}, {"text", "project-1"}});
  ASSERT_TRUE(waitForMessages(1));
  const auto& info = collector->messages[0];
  EXPECT_EQ(info["id"], "Q-1");
  EXPECT_EQ(info["type"], "rtc_open_info");
  const auto& detail = info["channelDetailResponse"];
  EXPECT_EQ(detail["token"], "conference-token-7");
  EXPECT_EQ(detail["owtStreamId"], "stream-7");
  // The fields not set by the script must still be present as strings.
  for (const char* key : {"appId", "channelId", "cloudServiceType", "userId", "virtualHumanId"}) {
    EXPECT_TRUE(detail[key].is_string()) << key;
  }
}

TEST_F(MockChatTest, AnswerBringsFirstFrameAndLastFrameAfterTheDelay) {
  auto script = mock->chatScript();
  script.lastFrameDelay = 3s;
  // faqReply is copied into the first frame unchanged.
  script.faqReply = nlohmann::json{{"queryResult", {{"responseMessages", nlohmann::json::array()}}}};
  mock->setChatScript(script);
  send({{"id", "A-1"}, {"type", "answer"}, {"text", "你好"}});
  ASSERT_TRUE(waitForMessages(1));
  EXPECT_EQ(collector->messages[0]["type"], "first_frame");
  EXPECT_EQ(collector->messages[0]["id"], "A-1");
  EXPECT_EQ(collector->messages[0]["content"], "你好");
  EXPECT_EQ(collector->messages[0]["faqHttpResponse"], *script.faqReply);

  // 2999ms leaves the last frame 1ms away; settle gives it real time to arrive if it wrongly
  // would.
  clock.fastForward(2999ms);
  settle();
  EXPECT_EQ(collector->messages.size(), 1u) << "the last frame waits for the service's clock";
  clock.fastForward(1ms);
  ASSERT_TRUE(waitForMessages(2));
  EXPECT_EQ(collector->messages[1]["type"], "last_frame");
  EXPECT_EQ(collector->messages[1]["id"], "A-1");
  EXPECT_EQ(collector->messages[1]["content"], "你好");
}

TEST_F(MockChatTest, BreakEndsTheTalkInProgressAtOnce) {
  send({{"id", "A-2"}, {"type", "answer"}, {"text", "long story"}});
  ASSERT_TRUE(waitForMessages(1));
  // The break sends A-2's last frame at once; a minute more brings no second one.
  send({{"id", "B-1"}, {"type", "break"}, {"text", "打断"}});
  ASSERT_TRUE(waitForMessages(2));
  EXPECT_EQ(collector->messages[1]["type"], "last_frame");
  EXPECT_EQ(collector->messages[1]["id"], "A-2");
  clock.fastForward(60s);
  settle();
  EXPECT_EQ(collector->messages.size(), 2u) << "the interrupted talk sends no second last frame";
}

TEST_F(MockChatTest, OtherMessagesAreOnlyRecorded) {
  // The heartbeat gets no reply; the only frame received is the one pushed by sendMockMessage,
  // marked mock.
  send({{"id", ""}, {"type", "heartbeat"}, {"text", "heartbeat"}});
  mock->sendMockMessage("first_frame");
  ASSERT_TRUE(waitForMessages(1));
  EXPECT_EQ(collector->messages[0]["mock"], true);
  // Recording may land after the mock frame arrives, so the test waits for it.
  ASSERT_TRUE(queue().runUntil([&] { return mock->chatFrames().size() == 1; }));
  EXPECT_EQ(mock->chatFrames()[0].json()->at("type"), "heartbeat");
}

class MockHttpTest : public ::testing::Test {
 protected:
  // Waits like HttpSessionTest's helper but without a time limit check; the result is dereferenced
  // directly.
  Expected<HttpResponse, HttpError> get(std::string path, std::string signature) {
    HttpRequest request;
    request.url = "https://" + mock->host() + path;
    request.headers = {{"signature", std::move(signature)}};
    std::optional<Expected<HttpResponse, HttpError>> result;
    std::mutex mutex;
    session.send(request, [&](auto r) {
      std::lock_guard lock(mutex);
      result.emplace(std::move(r));
    });
    dispatch::MainQueue::shared().runUntil([&] {
      std::lock_guard lock(mutex);
      return result.has_value();
    });
    return std::move(*result);
  }

  test::MockServiceScope mock;
  HttpSession session;
};

TEST_F(MockHttpTest, RefusesAWrongSignatureWithAnEnvelope) {
  // A wrong signature still gives a successful HTTP result whose status is 401 and whose body is
  // an envelope.
  const auto refused = get(std::string(MockService::kResourceListPath), "not-it");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401u);
  EXPECT_EQ(nlohmann::json::parse(refused->body),
            (nlohmann::json{{"code", 401}, {"message", "invalid signature"}}));
  const auto accepted = get(std::string(MockService::kResourceListPath), mock->signature());
  EXPECT_EQ(accepted->status, 200u);
  EXPECT_EQ(nlohmann::json::parse(accepted->body)["data"], MockService::defaultResourceList());
  EXPECT_EQ(mock->requests().size(), 2u) << "refused requests are recorded too";
}

TEST_F(MockHttpTest, ServesQueuedThenStandingThenBuiltInReplies) {
  const std::string path(MockService::kSessionCreatePath);
  // The first request gets the built-in session numbered 1; after resetReplies the built-in
  // numbering goes on at 2.
  EXPECT_EQ(nlohmann::json::parse(get(path, mock->signature())->body)["data"], MockService::defaultSession(1));
  mock->pushReply(path, HttpReply::envelope(21000, "later"));
  mock->setReply(path, HttpReply::raw(200, "standing"));
  // The queued reply wins over the standing one and is used once; the standing reply serves the
  // next request.
  EXPECT_EQ(nlohmann::json::parse(get(path, mock->signature())->body),
            (nlohmann::json{{"code", 21000}, {"message", "later"}}));
  EXPECT_EQ(get(path, mock->signature())->body, "standing");
  mock->resetReplies();
  EXPECT_EQ(nlohmann::json::parse(get(path, mock->signature())->body)["data"], MockService::defaultSession(2));
  EXPECT_EQ(get("/unknown", mock->signature())->status, 404u);
}

TEST(MockHttpDelay, ADelayedReplyWaitsForTheServicesClock) {
  test::ManualClockScope clock;
  MockService::Options options;
  options.clock = dispatch::MainQueue::shared().clock();
  test::MockServiceScope mock(options);
  auto delayed = HttpReply::raw(200, "late");
  delayed.delay = 10s;
  mock->setReply("/slow", delayed);
  HttpSession session;
  HttpRequest request;
  request.url = "https://" + mock->host() + "/slow";
  request.headers = {{"signature", mock->signature()}};
  std::atomic<bool> done{false};
  session.send(request, [&](HttpSession::Result result) { done = result && result->body == "late"; });
  // Waiting until the mock records the request, so the delay has started before the clock moves.
  ASSERT_TRUE(dispatch::MainQueue::shared().runUntil([&] { return mock->requestCount() == 1; }));
  clock.fastForward(9s);
  // Real time passes, yet after 9 seconds on the service's clock the reply is not sent.
  dispatch::MainQueue::shared().runUntil([] { return false; }, 50ms);
  EXPECT_FALSE(done) << "the reply waits for the service's clock, not for real time";
  clock.fastForward(1s);
  EXPECT_TRUE(dispatch::MainQueue::shared().runUntil([&] { return done.load(); }));
}

}  // namespace
}  // namespace tzsdk::net
