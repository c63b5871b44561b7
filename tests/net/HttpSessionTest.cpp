/*
 * Tests HttpSession against a TLS mock service started for each test by MockServiceScope. The
 * fixture's sendAndWait hands a request to session.send and spins the shared main queue until the
 * completion stores a result, turning a failed wait into a timedOut error; get builds a request to
 * the mock host with the signature header it accepts. Tests cover exact request forwarding, reuse
 * and replacement of kept connections, never resending a request the server read, certificate
 * checks, timeouts, transport error text, and dataTask's status check, decoding and delivery on
 * the main queue.
 */
#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/dispatch/MainQueue.h"
#include "platform/net/HttpSession.h"
#include "support/LoopbackPort.h"
#include "support/MockServiceScope.h"

namespace tzsdk::net {
namespace {

using namespace std::chrono_literals;
using mock::HttpReply;
using mock::MockService;

// Sends through a session and waits (on the main queue) for the network thread's completion.
class HttpSessionTest : public ::testing::Test {
 protected:
  // The mutex guards result because the completion may run on another thread while runUntil polls
  // it.
  HttpSession::Result sendAndWait(HttpRequest request, HttpSession& session) {
    std::mutex mutex;
    std::optional<HttpSession::Result> result;
    session.send(std::move(request), [&](HttpSession::Result r) {
      std::lock_guard lock(mutex);
      result.emplace(std::move(r));
    });
    const bool done = dispatch::MainQueue::shared().runUntil([&] {
      std::lock_guard lock(mutex);
      return result.has_value();
    });
    // If runUntil gives up, the test gets a timedOut error with its own description instead of
    // reading an empty optional.
    if (!done) return unexpected(HttpError{HttpError::Kind::timedOut, "test gave up waiting", 0});
    return std::move(*result);
  }
  // Sends through the fixture's shared session.
  HttpSession::Result sendAndWait(HttpRequest request) { return sendAndWait(std::move(request), session); }

  HttpRequest get(std::string_view path) {
    HttpRequest request;
    request.url = "https://" + mock->host() + std::string(path);
    // The header list is replaced, so the signature is the only header unless a test adds more.
    request.headers = {{"signature", mock->signature()}};
    return request;
  }

  // mock is built before session and destroyed after it, in reverse member order.
  test::MockServiceScope mock;
  HttpSession session;
};

TEST_F(HttpSessionTest, SendsTheRequestAsGivenOverVerifiedTls) {
  // The query keeps b before a, and the mock sees the same order.
  HttpRequest request = get("/echo?b=2&a=1");
  request.method = "POST";
  request.headers.push_back({"X-First", "1"});
  request.headers.push_back({"x-second", "two"});
  request.body = R"({"k":"值"})";
  mock->setReply("/echo", HttpReply::raw(201, "created"));

  const auto result = sendAndWait(request);
  ASSERT_TRUE(result) << result.error().description;
  EXPECT_EQ(result->status, 201u);
  EXPECT_EQ(result->body, "created");
  EXPECT_EQ(result->header("content-type"), "application/json");

  const auto seen = mock->requests("/echo");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].query, "b=2&a=1");
  EXPECT_EQ(seen[0].body, request.body);
  // Header lookups ignore case both ways: a mixed-case name sent is found lower-case, and the
  // reverse.
  EXPECT_EQ(seen[0].header("x-first"), "1");
  EXPECT_EQ(seen[0].header("X-Second"), "two");
  EXPECT_EQ(seen[0].header("Host"), mock->host());
}

TEST_F(HttpSessionTest, KeepsOneConnectionAliveForSequentialRequests) {
  for (int i = 0; i < 5; ++i) {
    const auto result = sendAndWait(get("/openapi/interactive/listTzResourceWithStatus"));
    ASSERT_TRUE(result) << result.error().description;
    EXPECT_EQ(result->status, 200u);
  }
  // Five requests one after another use one connection, which is kept idle afterwards.
  EXPECT_EQ(mock->connectionCount(), 1u);
  EXPECT_EQ(session.idleConnectionCount(), 1u);
}

TEST_F(HttpSessionTest, ReplacesAKeptConnectionTheServerClosed) {
  auto closing = HttpReply::raw(200, "bye");
  // The first reply closes the connection; success on the second with two connections and two
  // recorded requests means the closed connection was never written to.
  closing.closeConnection = true;
  mock->pushReply("/x", closing);
  ASSERT_TRUE(sendAndWait(get("/x")));
  const auto second = sendAndWait(get("/x"));
  ASSERT_TRUE(second) << second.error().description;
  EXPECT_EQ(mock->connectionCount(), 2u);
  EXPECT_EQ(mock->requests("/x").size(), 2u) << "the closed connection is never written to";
}

TEST_F(HttpSessionTest, AKeptConnectionTheServerEndedWhileIdleIsReplacedBeforeUse) {
  const struct {
    const char* name;
    bool closeNotify;
  } cases[] = {{"TCP closed", false}, {"close_notify, then TCP closed", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh session per case starts with no idle connection; the records are cleared and
    // connections counted as a difference because the mock lives across cases.
    HttpSession fresh;
    mock->clearRecords();
    const auto connectionsBefore = mock->connectionCount();
    ASSERT_TRUE(sendAndWait(get("/x"), fresh));
    ASSERT_EQ(fresh.idleConnectionCount(), 1u);
    // The server ends the idle connection, with or without a TLS close_notify first.
    mock->closeIdleHttpConnections(c.closeNotify);

    auto post = get("/x");
    post.method = "POST";
    post.body = "{}";
    // Success with two requests and two connections shows the dead connection was noticed before
    // the POST was written, not after.
    const auto result = sendAndWait(post, fresh);
    ASSERT_TRUE(result) << result.error().description;
    EXPECT_EQ(mock->connectionCount() - connectionsBefore, 2u);
    EXPECT_EQ(mock->requests("/x").size(), 2u);
    EXPECT_EQ(fresh.idleConnectionCount(), 1u);
  }
}

TEST_F(HttpSessionTest, ARequestTheServerReadIsNeverSentAgain) {
  // The server reads the request, then ends the connection without a byte of reply: the
  // request may have taken effect, so it fails rather than go out a second time.
  const struct {
    const char* name;
    const char* method;
    bool overAKeptConnection;
  } cases[] = {
      {"POST over a kept connection", "POST", true},
      {"GET over a kept connection", "GET", true},
      {"POST over a new connection", "POST", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpSession fresh;
    mock->clearRecords();
    if (c.overAKeptConnection) {
      ASSERT_TRUE(sendAndWait(get("/x"), fresh));
      ASSERT_EQ(fresh.idleConnectionCount(), 1u);
    }
    // pushReply queues the hang-up for the next request to /x only.
    mock->pushReply("/x", HttpReply::hangUpWithoutAnswer());
    auto request = get("/x");
    request.method = c.method;
    request.body = R"({"question":"once"})";
    const auto result = sendAndWait(request, fresh);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, HttpError::Kind::connectionLost);
    EXPECT_EQ(result.error().description, "The network connection was lost.");
    const auto seen = mock->requests("/x");
    // Over a kept connection the mock also saw the first GET; either way the failing request
    // appears exactly once.
    ASSERT_EQ(seen.size(), c.overAKeptConnection ? 2u : 1u);
    EXPECT_EQ(seen.back().method, c.method);
    EXPECT_EQ(fresh.requestsInFlight(), 0u);
    // The lost connection is not kept for reuse.
    EXPECT_EQ(fresh.idleConnectionCount(), 0u);
  }
}

TEST_F(HttpSessionTest, RefusesACertificateFromAnUnknownAuthority) {
  // After this the mock's CA is no longer trusted, so the handshake fails before any request
  // reaches the mock.
  test::MockServiceScope::distrustTheMockCa();
  const auto result = sendAndWait(get("/x"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, HttpError::Kind::tlsFailure);
  EXPECT_EQ(result.error().description,
            "The certificate for this server is invalid: unable to get local issuer certificate.");
  EXPECT_EQ(mock->requestCount(), 0u);
}

TEST_F(HttpSessionTest, RefusesACertificateForAnotherHost) {
  // A service on 127.0.0.2 whose certificate names 127.0.0.1, localhost and ::1 only.
  MockService::Options options;
  options.bindAddress = "127.0.0.2";
  auto other = MockService::start(options);
  if (!other) GTEST_SKIP() << "127.0.0.2 is not available: " << other.error();
  ::setenv(TlsTrust::kCaFileVariable, (*other)->caFile().c_str(), 1);
  auto request = get("/x");
  request.url = "https://127.0.0.2:" + std::to_string((*other)->port()) + "/x";
  const auto result = sendAndWait(request);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().description, "The certificate for this server is invalid: IP address mismatch.");
}

TEST_F(HttpSessionTest, EndsARequestTheServerNeverAnswersAtItsTimeOut) {
  mock->setReply("/slow", HttpReply::never());
  auto request = get("/slow");
  request.timeout = 300ms;
  const auto started = std::chrono::steady_clock::now();
  const auto result = sendAndWait(request);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, HttpError::Kind::timedOut);
  EXPECT_EQ(result.error().description, "The request timed out.");
  // The time out cannot end earlier than the 300ms given.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
  EXPECT_EQ(session.requestsInFlight(), 0u);
}

TEST_F(HttpSessionTest, TimeOutCoversAServerThatNeverCompletesTheTlsHandshake) {
  // A listening socket that nobody accepts: TCP connects, TLS never answers.
  test::LoopbackPort silent;
  // The port listens but never accepts, so TCP connects and no TLS reply arrives.
  ASSERT_TRUE(silent.listen());
  HttpRequest request;
  request.url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/";
  request.timeout = 200ms;
  const auto result = sendAndWait(request);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().description, "The request timed out.");
}

TEST_F(HttpSessionTest, ReportsTransportFailuresInPlainEnglish) {
  // A port nobody listens on: bind one, note it, close it.
  test::LoopbackPort unused;
  ASSERT_NE(unused.port(), 0);
  // The port number is kept after closing, so connecting there is refused.
  unused.close();

  const struct {
    std::string url;
    std::vector<HeaderField> headers;
    HttpError::Kind kind;
    std::string description;
  } cases[] = {
      {"https://127.0.0.1:" + std::to_string(unused.port()) + "/", {},
       HttpError::Kind::cannotConnect, "Could not connect to the server."},
      {"https://no-such-host.invalid/", {}, HttpError::Kind::cannotFindHost,
       "A server with the specified hostname could not be found."},
      {"https://exa mple.com/", {}, HttpError::Kind::invalidRequest,
       "The URL is not valid: \"https://exa mple.com/\"."},
      {"https://" + mock->host() + "/", {{"signature", "a\r\nX-Injected: 1"}}, HttpError::Kind::invalidRequest,
       "The header field \"signature\" cannot be sent."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    HttpRequest request;
    request.url = c.url;
    request.headers = c.headers;
    const auto result = sendAndWait(request);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, c.kind);
    EXPECT_EQ(result.error().description, c.description);
  }
  EXPECT_EQ(mock->requestCount(), 0u);
}

TEST_F(HttpSessionTest, DataTaskValidatesDecodesAndCompletesOnTheMainQueue) {
  // Five replies queued in order, one taken per request.
  mock->pushReply("/d", HttpReply::raw(200, "42"));
  // A 404 fails on its status even though the body's own code reads 200.
  mock->pushReply("/d", HttpReply::raw(404, R"({"code":200,"message":"ok"})"));
  // An empty body gets its own error before the decoder runs.
  mock->pushReply("/d", HttpReply::raw(200, ""));
  mock->pushReply("/d", HttpReply::raw(200, "forty-two"));
  mock->pushReply("/d", HttpReply::raw(500, "42"));

  // The decoder's message follows "could not be decoded: " in the error description.
  const HttpSession::Decoder<int> decodeInt = [](std::string_view body) -> Expected<int, std::string> {
    if (body.find_first_not_of("0123456789") != std::string_view::npos) {
      return unexpected(std::string("not a number."));
    }
    return std::stoi(std::string(body));
  };
  std::vector<Expected<int, HttpError>> outcomes;
  bool allOnMain = true;
  std::atomic<int> completed{0};
  std::atomic<bool> giveUp{false};
  // Requests made from another thread still complete on the main queue; one after another, so
  // the mock's queued replies match their order.
  std::thread requester([&] {
    // giveUp lets this thread stop if the main queue's wait fails.
    for (int i = 0; i < 5 && !giveUp; ++i) {
      session.dataTask<int>(get("/d"), decodeInt, [&](Expected<int, HttpError> outcome) {
        allOnMain = allOnMain && dispatch::MainQueue::shared().isMainThread();
        outcomes.push_back(std::move(outcome));
        ++completed;
      });
      while (completed <= i && !giveUp) std::this_thread::yield();
    }
  });
  // Completions run on the thread running runUntil, so outcomes needs no lock.
  const bool finished = dispatch::MainQueue::shared().runUntil([&] { return completed == 5; });
  giveUp = true;
  requester.join();
  ASSERT_TRUE(finished);
  EXPECT_TRUE(allOnMain);
  ASSERT_TRUE(outcomes[0]);
  EXPECT_EQ(*outcomes[0], 42);
  // Index 0 is unused; the first outcome is checked as the value 42 instead.
  const char* expected[] = {"", "Response status code was unacceptable: 404.",
                            "The response could not be decoded because it is empty.",
                            "The response could not be decoded: not a number.",
                            "Response status code was unacceptable: 500."};
  for (int i = 1; i < 5; ++i) {
    ASSERT_FALSE(outcomes[i]) << i;
    EXPECT_EQ(outcomes[i].error().description, expected[i]);
  }
}

}  // namespace
}  // namespace tzsdk::net
