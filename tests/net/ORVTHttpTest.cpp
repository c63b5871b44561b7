// The library's HTTPS client against the stand-in service, over real TLS.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <tzsdk/Cons.h>

#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/SystemClock.h"
#include "src/http/ORVTHttp.h"
#include "src/http/ORVURLs.h"
#include "support/MockServiceScope.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocator keeps its own books; malloc statistics do not see it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace tzsdk {
namespace {

using namespace std::chrono_literals;
using mock::HttpReply;
using mock::MockService;
using mock::RecordedRequest;
using nlohmann::json;

// What one call ended in: the callback that ran (if any) and what it carried.
struct Outcome {
  // Successes and errors are counted separately so a test can show that exactly one callback ran;
  // code and message keep whatever the last callback to run carried.
  int successes = 0;
  int errors = 0;
  std::int64_t code = 0;
  std::string message;
  // Set only when a success carried data: the payload is encoded with encodeJSON and parsed again
  // so it can be compared with the json the service was told to send.
  std::optional<json> data;  // the success's payload, encoded back
  // Starts true and is ANDed with each callback's thread check, so a single callback off the main
  // thread leaves it false for the rest of the test.
  bool onMain = true;
  int callbacks() const { return successes + errors; }
};

class ORVTHttpTest : public ::testing::Test {
 protected:
  // ORVTHttp is one shared instance for the whole process, so a time-out shortened by one test
  // would otherwise carry into every later test; this puts the default back after each test.
  void TearDown() override { http.setTimeoutInterval(ORVTHttp::kDefaultTimeout); }

  static dispatch::MainQueue& queue() { return dispatch::MainQueue::shared(); }

  template <typename T>
  ORVTHttp::SuccessCallback<T> onSuccess(std::shared_ptr<Outcome> outcome) {
    // The lambda holds its own copy of the shared_ptr, so the Outcome stays alive for as long as
    // the library keeps the callback, even after the test's pointer is gone.
    return [outcome](T reply) {
      outcome->onMain = outcome->onMain && queue().isMainThread();
      ++outcome->successes;
      outcome->code = reply.code;
      outcome->message = reply.message;
      if (reply.data) outcome->data = json::parse(encodeJSON(*reply.data).dump());
    };
  }
  static ORVTHttp::ErrorCallback onError(std::shared_ptr<Outcome> outcome) {
    return [outcome](ResError error) {
      outcome->onMain = outcome->onMain && queue().isMainThread();
      ++outcome->errors;
      outcome->code = error.code();
      outcome->message = error.msg();
    };
  }

  // Waits until the service has the request and its completion has reached the main queue,
  // then runs what is queued: a call that ends in no callback is then known to have ended.
  void settle() {
    // A fatal assertion here returns only from settle, not from the test, so the steps after a
    // call to settle still run when the wait fails; the wait ends once the session reports no
    // request in flight.
    ASSERT_TRUE(queue().runUntil([&] { return http.session->requestsInFlight() == 0; }));
    queue().runPending();
  }

  std::shared_ptr<Outcome> fetchResources() {
    auto outcome = std::make_shared<Outcome>();
    // Settling before returning means the counts in the Outcome are final when the caller reads
    // them.
    http.fetchResourceId(onSuccess<OrvBaseResponse<std::vector<OrvResource>>>(outcome), onError(outcome));
    settle();
    return outcome;
  }

  RecordedRequest onlyRequest() {
    const auto all = mock->requests();
    // On an empty record a default RecordedRequest is returned instead of calling back(), so the
    // caller's checks fail rather than read past the end.
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? RecordedRequest{} : all.back();
  }

  test::MockServiceScope mock;
  ORVTHttp& http = ORVTHttp::shared();
};

TEST_F(ORVTHttpTest, UrlsAreTheHostFollowedByTheEndpointPath) {
  const std::pair<ORVURLsPathList, const char*> table[] = {
      {ORVURLsPathList::resourceList, "/openapi/interactive/listTzResourceWithStatus"},
      {ORVURLsPathList::talkFaqAsk, "/openapi/talk/faq/ask"},
      {ORVURLsPathList::talkRtcStart, "/openapi/talk/rtc/start"},
      {ORVURLsPathList::sessionHandshakeError, "/openapi/session/handshake/error"},
      {ORVURLsPathList::talkRtcConfig, "/openapi/talk/rtc/config"},
      {ORVURLsPathList::sessionCreate, "/openapi/session/create"},
  };
  for (const auto& [endpoint, expected] : table) {
    EXPECT_EQ(path(endpoint), expected);
    EXPECT_EQ(ORVURLs::from(endpoint), "https://" + mock->host() + expected);
  }
}

// Each call passes empty callbacks; the request must still be sent and finish, so empty callbacks
// are accepted. In the cases below requireEmotion is false, mode is 0 unless a mode is passed, and
// text and event appear in the body only when they are given.
TEST_F(ORVTHttpTest, EachEndpointSendsItsMethodAddressAndParameters) {
  const OrvResource resource{"res-9", "company-9", 3};
  auto ignore = std::make_shared<Outcome>();
  const struct {
    const char* name;
    std::function<void()> call;
    const char* method;
    std::string_view path;
    // Empty means the target must be the bare path with no "?".
    std::string query;  // as sent
    std::optional<json> body;
  } cases[] = {
      {"fetchResourceId", [&] { http.fetchResourceId({}, {}); }, "GET", MockService::kResourceListPath, "", {}},
      {"createSession", [&] { http.createSession(resource, {}, {}); }, "POST", MockService::kSessionCreatePath,
       "", json{{"resourceId", "res-9"}, {"virtualHumanId", "company-9"}}},
      {"rtcStart", [&] { http.rtcStart("p 1", {}, {}); }, "POST", MockService::kRtcStartPath, "",
       json{{"projectId", "p 1"}}},
      {"queryConfig", [&] { http.queryConfig("a b&c", {}, {}); }, "GET", MockService::kRtcConfigPath,
       "projectId=a%20b%26c", {}},
      {"askFaq bare", [&] { http.askFaq("p1", "faq-session", std::nullopt, std::nullopt, std::nullopt, {}, {}); },
       "POST", MockService::kFaqAskPath, "projectId=p1",
       json{{"requireEmotion", false}, {"mode", 0}, {"sessionId", "faq-session"}}},
      {"askFaq full", [&] { http.askFaq("p1", "s", "你好/hi", "welcome", 2, {}, {}); }, "POST",
       MockService::kFaqAskPath, "projectId=p1",
       json{{"requireEmotion", false}, {"mode", 2}, {"sessionId", "s"}, {"text", "你好/hi"}, {"event", "welcome"}}},
      {"askFaq text only", [&] { http.askFaq("p1", "s", "q", std::nullopt, 1, {}, {}); }, "POST",
       MockService::kFaqAskPath, "projectId=p1",
       json{{"requireEmotion", false}, {"mode", 1}, {"sessionId", "s"}, {"text", "q"}}},
      // The project id is percent-encoded: it can neither add parameters nor change the path.
      {"askFaq encoded project", [&] { http.askFaq("p/../x?y=1&z", "s", std::nullopt, "e", std::nullopt, {}, {}); },
       "POST", MockService::kFaqAskPath, "projectId=p%2F..%2Fx%3Fy%3D1%26z",
       json{{"requireEmotion", false}, {"mode", 0}, {"sessionId", "s"}, {"event", "e"}}},
      {"getWssError", [&] { http.getWssError("project-as-session", {}, {}); }, "POST",
       MockService::kHandshakeErrorPath, "", json{{"sessionId", "project-as-session"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Records are cleared before each case so that onlyRequest sees only the request made by that
    // case.
    mock->clearRecords();
    c.call();
    settle();
    const auto request = onlyRequest();
    EXPECT_EQ(request.method, c.method);
    EXPECT_EQ(request.path, c.path);
    EXPECT_EQ(request.target, std::string(c.path) + (c.query.empty() ? "" : "?" + c.query))
        << "no \"?\" without parameters";
    if (c.body) {
      EXPECT_EQ(request.jsonBody(), c.body);
      // The body must be compact JSON: no line breaks and no spaced " : " separator.
      EXPECT_EQ(request.body.find('\n'), std::string::npos) << "compact form: " << request.body;
      EXPECT_EQ(request.body.find("\" : "), std::string::npos) << "compact form: " << request.body;
    } else {
      EXPECT_EQ(request.body, "");
    }
  }
  // Every case has settled, so nothing may still be in flight.
  EXPECT_EQ(http.session->requestsInFlight(), 0u);
}

TEST_F(ORVTHttpTest, ABodyThatCannotBeWrittenIsLeftEmptyAndTheRequestStillGoes) {
  auto outcome = std::make_shared<Outcome>();
  // A lone 0xFF byte is not valid UTF-8, so no JSON body can be written. The request is still sent
  // with an empty body and Content-Length 0, and the service's reply arrives as a success.
  http.rtcStart("bad \xff byte", onSuccess<OrvBaseResponse<OrvProjectInfo>>(outcome), onError(outcome));
  settle();
  const auto request = onlyRequest();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.body, "");
  EXPECT_EQ(request.header("Content-Length"), "0");
  EXPECT_EQ(outcome->successes, 1);
}

TEST_F(ORVTHttpTest, EveryRequestCarriesTheFourHeaders) {
  // The timestamp is whole seconds of the main queue's wall clock, cut toward zero.
  auto clock = std::make_shared<dispatch::ManualClock>(dispatch::WallTime(std::chrono::seconds(1700000123) + 999ms));
  queue().setClock(clock);
  Cons::setSignature("sig-Ω");
  http.fetchResourceId({}, {});
  http.rtcStart("p", {}, {});
  settle();
  // The system clock is restored before the assertions, so a failed ASSERT below cannot leave the
  // manual clock installed for later tests.
  queue().setClock(dispatch::SystemClock::shared());
  const auto requests = mock->requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    SCOPED_TRACE(request.method);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // A non-ASCII signature checks that the header value is sent byte for byte.
    EXPECT_EQ(request.header("signature"), "sig-Ω");
    EXPECT_EQ(request.header("sdk_version"), "0.0.1");
    EXPECT_EQ(request.header("timestamp"), "1700000123");
    // In this order, after Host.
    std::vector<std::string> names;
    for (const auto& field : request.headers) names.push_back(field.name);
    const auto first = std::find(names.begin(), names.end(), "Content-Type");
    // If Content-Type is missing, first is end(); this check then fails before a four-name range
    // is built from it.
    ASSERT_LE(first + 4, names.end());
    EXPECT_EQ(std::vector<std::string>(first, first + 4),
              (std::vector<std::string>{"Content-Type", "signature", "sdk_version", "timestamp"}));
  }
}

// The request falls between two readings of the system clock, so its stamp must lie between them.
TEST_F(ORVTHttpTest, TimestampHasTenDigitsOnTheRealClock) {
  const auto secondsNow = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  const auto before = secondsNow();
  http.fetchResourceId({}, {});
  settle();
  const auto after = secondsNow();
  const auto stamp = onlyRequest().header("timestamp").value_or("");
  // A missing header becomes "", which fails here, so stoll is never given an empty or short
  // string.
  ASSERT_EQ(stamp.size(), 10u) << stamp;
  EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_GE(std::stoll(stamp), before);
  EXPECT_LE(std::stoll(stamp), after);
}

// The table maps each service reply to the callbacks it must cause. The HTTP status is judged
// first: a 404 with a good envelope is still an error with code -1. Then the body is decoded: bad
// data under code 500 gives a decode error, not a code-500 error. Envelope code 21000 calls
// neither callback.
TEST_F(ORVTHttpTest, RepliesMapToExactlyOneCallbackOrNone) {
  const json resources = MockService::defaultResourceList();
  const struct {
    const char* name;
    HttpReply reply;
    int successes;
    int errors;
    std::int64_t code;
    std::string message;
    std::optional<json> data;
  } cases[] = {
      {"200 with data", HttpReply::success(resources), 1, 0, 200, "success", resources},
      {"200 without data", HttpReply::envelope(200, "no data"), 1, 0, 200, "no data", {}},
      {"200 with null data", HttpReply::raw(200, R"({"code":200,"message":"m","data":null,"extra":1})"), 1, 0, 200,
       "m", {}},
      {"code 500 in a 200 reply", HttpReply::envelope(500, "服务器错误"), 0, 1, 500, "服务器错误", {}},
      {"code 21000", HttpReply::envelope(21000, "silent", resources), 0, 0, 0, "", {}},
      {"status 404 with a good envelope", HttpReply::envelope(200, "ok", resources, 404), 0, 1, -1,
       "Response status code was unacceptable: 404.", {}},
      {"status 500", HttpReply::raw(500, R"({"code":200,"message":"ok"})"), 0, 1, -1,
       "Response status code was unacceptable: 500.", {}},
      {"empty body", HttpReply::raw(200, ""), 0, 1, -1, "The response could not be decoded because it is empty.",
       {}},
      {"malformed body", HttpReply::raw(200, "{\"code\":200,"), 0, 1, -1, "", {}},
      {"null message", HttpReply::raw(200, R"({"code":200,"message":null})"), 0, 1, -1, "", {}},
      {"code as text", HttpReply::raw(200, R"({"code":"200","message":"m"})"), 0, 1, -1, "", {}},
      {"bad data with an error code", HttpReply::envelope(500, "m", json::array({{{"status", "0"}}})), 0, 1, -1, "",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mock->pushReply(MockService::kResourceListPath, c.reply);
    const auto outcome = fetchResources();
    EXPECT_EQ(outcome->successes, c.successes);
    EXPECT_EQ(outcome->errors, c.errors);
    EXPECT_TRUE(outcome->onMain);
    // When no callback ran, code, message and data still hold their defaults, so there is nothing
    // to compare.
    if (outcome->callbacks() == 0) continue;
    EXPECT_EQ(outcome->code, c.code);
    // An empty expected message means only the fixed prefix of the decode error is checked,
    // because the detail after it varies.
    if (!c.message.empty()) {
      EXPECT_EQ(outcome->message, c.message);
    } else {
      EXPECT_EQ(outcome->message.rfind("The response could not be decoded: ", 0), 0u) << outcome->message;
    }
    EXPECT_EQ(outcome->data, c.data);
  }
}

TEST_F(ORVTHttpTest, AWrongSignatureIsAnUnacceptableStatus) {
  // The service answers a wrong signature with HTTP 401, which surfaces as a status error with
  // code -1.
  Cons::setSignature("not-the-signature");
  const auto outcome = fetchResources();
  EXPECT_EQ(outcome->errors, 1);
  EXPECT_EQ(outcome->code, -1);
  EXPECT_EQ(outcome->message, "Response status code was unacceptable: 401.");
}

TEST_F(ORVTHttpTest, CallbacksRunOnTheMainQueueForRequestsMadeOnOtherThreads) {
  auto outcome = std::make_shared<Outcome>();
  // All four requests are made and the thread is joined before the main queue runs, so every
  // callback must be delivered later through the main queue.
  std::thread([&] {
    for (int i = 0; i < 4; ++i) {
      http.queryConfig("p", onSuccess<OrvBaseResponse<OrvRtcConfig>>(outcome), onError(outcome));
    }
  }).join();
  ASSERT_TRUE(queue().runUntil([&] { return outcome->callbacks() == 4; }));
  EXPECT_EQ(outcome->successes, 4);
  EXPECT_TRUE(outcome->onMain);
}

TEST_F(ORVTHttpTest, ACertificateFromAnUnknownAuthorityIsRefused) {
  // With the service's authority no longer trusted, the TLS handshake fails. The service records
  // no request, so nothing is sent before the certificate is checked.
  test::MockServiceScope::distrustTheMockCa();
  const auto outcome = fetchResources();
  EXPECT_EQ(outcome->errors, 1);
  EXPECT_EQ(outcome->code, -1);
  EXPECT_EQ(outcome->message, "The certificate for this server is invalid: unable to get local issuer certificate.");
  EXPECT_EQ(mock->requestCount(), 0u);
}

TEST_F(ORVTHttpTest, AServerThatNeverAnswersEndsAtTheTimeOut) {
  // A first call leaves a kept-alive connection, so the short time-out below is spent waiting
  // for the answer, not on a TLS handshake a loaded machine may take longer for.
  ASSERT_EQ(fetchResources()->successes, 1);
  http.setTimeoutInterval(300ms);
  // The service keeps the request without ever answering, so only the client's 300 ms time-out can
  // end the call.
  mock->setReply(MockService::kResourceListPath, HttpReply::never());
  const auto started = std::chrono::steady_clock::now();
  const auto outcome = fetchResources();
  // The error must not arrive before the time-out has passed.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
  EXPECT_EQ(outcome->errors, 1);
  EXPECT_EQ(outcome->code, -1);
  EXPECT_EQ(outcome->message, "The request timed out.");
  // The request went out at once on that connection; the service may read it after the
  // client gave up.
  ASSERT_TRUE(queue().runUntil([&] { return mock->requestCount() == 2; }));
  // One connection in total means the second request reused the connection from the first call
  // instead of opening a new one.
  EXPECT_EQ(mock->connectionCount(), 1u) << "the kept connection carried the request";
}

TEST_F(ORVTHttpTest, AQuestionTheServerReadButNeverAnsweredIsAskedOnce) {
  // A first call leaves a kept-alive connection; the question goes out over it, the service
  // reads it and ends the connection without a word.
  ASSERT_EQ(fetchResources()->successes, 1);
  // This is a POST question. The checks below expect a single "connection lost" error and a single
  // recorded ask, so the question is not sent a second time.
  mock->pushReply(MockService::kFaqAskPath, HttpReply::hangUpWithoutAnswer());
  auto outcome = std::make_shared<Outcome>();
  http.askFaq("p1", "s", "only once", std::nullopt, std::nullopt, onSuccess<OrvBaseResponse<OrvAskFAQ>>(outcome),
              onError(outcome));
  settle();
  EXPECT_EQ(outcome->successes, 0);
  EXPECT_EQ(outcome->errors, 1);
  EXPECT_EQ(outcome->code, -1);
  EXPECT_EQ(outcome->message, "The network connection was lost.");
  EXPECT_EQ(mock->requests(MockService::kFaqAskPath).size(), 1u);
}

TEST_F(ORVTHttpTest, AnAddressThatCannotBeFormedIsNeverSent) {
  // The space makes the URL invalid; the error quotes the whole URL that was formed.
  Cons::setHOST("exa mple.com");
  const auto outcome = fetchResources();
  EXPECT_EQ(outcome->errors, 1);
  EXPECT_EQ(outcome->code, -1);
  EXPECT_EQ(outcome->message,
            "The URL is not valid: \"https://exa mple.com/openapi/interactive/listTzResourceWithStatus\".");
  // The host is restored first, so in the second call only the header can be at fault.
  Cons::setHOST(mock->host());
  // A CR LF in the signature would start a new header line, so the request is refused before it is
  // sent.
  Cons::setSignature("two\r\nX-Injected: yes");
  const auto injected = fetchResources();
  EXPECT_EQ(injected->message, "The header field \"signature\" cannot be sent.");
  // Neither refused call reached the service.
  EXPECT_EQ(mock->requestCount(), 0u);
}

// Returns the bytes currently allocated: the sanitizer's own count when built with ASan or TSan,
// otherwise mallinfo2's uordblks, the bytes held by allocated chunks.
std::size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// Requests rotate over four endpoints by i % 4: 0 succeeds, 1 gets code 500 (error), 2 gets 21000
// (no callback), 3 gets status 404 (error). With 10000 requests that gives 2500 successes, 5000
// errors and 2500 calls with no callback.
TEST_F(ORVTHttpTest, NoRequestLeaksItsCallbacksOverTenThousandRequests) {
  // Four kinds of ending in turn: success, server error, silence (21000), bad status.
  mock->setReply(MockService::kRtcConfigPath, HttpReply::success(MockService::defaultRtcConfig()));
  mock->setReply(MockService::kRtcStartPath, HttpReply::envelope(500, "busy"));
  mock->setReply(MockService::kHandshakeErrorPath, HttpReply::envelope(21000, "silent"));
  mock->setReply(MockService::kResourceListPath, HttpReply::raw(404, "{}"));

  auto outcome = std::make_shared<Outcome>();
  // Every callback captures the token, so its use_count returns to 1 only once every callback
  // object, including those never called, has been destroyed.
  const auto token = std::make_shared<int>(0);  // captured by every callback
  const auto issue = [&](int i) {
    const auto error = [outcome, token](ResError e) {
      ++outcome->errors;
      outcome->onMain = outcome->onMain && queue().isMainThread();
      (void)e;
    };
    switch (i % 4) {
      case 0:
        http.queryConfig("p", [outcome, token](auto) { ++outcome->successes; }, error);
        break;
      case 1:
        http.rtcStart("p", [outcome, token](auto) { ++outcome->successes; }, error);
        break;
      case 2:
        http.getWssError("p", [outcome, token](auto) { ++outcome->successes; }, error);
        break;
      default:
        http.fetchResourceId([outcome, token](auto) { ++outcome->successes; }, error);
        break;
    }
  };
  const auto run = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      // A few in flight at a time, as many as the session keeps connections for.
      queue().runUntil([&] { return http.session->requestsInFlight() < 6; });
      issue(i);
      // Records are cleared every 500 requests so that the service's growing request log does not
      // count as a leak in the heap figure.
      if (i % 500 == 499) mock->clearRecords();  // the service's own memory stays flat
    }
    settle();
    mock->clearRecords();
  };

  constexpr int kWarmUp = 1000;
  constexpr int kTotal = 10000;
  // The first 1000 requests run before the baseline is taken, so one-time allocations fall before
  // it.
  run(0, kWarmUp);
  const auto heapAfterWarmUp = heapInUse();
  run(kWarmUp, kTotal);
  const auto heapAtEnd = heapInUse();

  EXPECT_EQ(outcome->successes, kTotal / 4);
  EXPECT_EQ(outcome->errors, kTotal / 2);
  EXPECT_TRUE(outcome->onMain);
  EXPECT_EQ(token.use_count(), 1) << "every callback, called or not, has been released";
  EXPECT_EQ(http.session->requestsInFlight(), 0u);
  // Nine thousand more requests leave the heap where it was (allowing for allocator slack).
  EXPECT_LT(static_cast<long long>(heapAtEnd) - static_cast<long long>(heapAfterWarmUp), 512 * 1024)
      << "after warm-up " << heapAfterWarmUp << " bytes, at the end " << heapAtEnd;
}

}  // namespace
}  // namespace tzsdk
