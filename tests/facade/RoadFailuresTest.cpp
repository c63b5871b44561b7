/*
 * Tests how the facade's startup road (resource list, session creation, chat channel) and its
 * later chat and FAQ steps fail. Each failure either reaches the delegate as an error whose
 * message has a step prefix, with the state back at inited, or stops silently with at most a log
 * line. Tests that loop over cases replace the shared instance with setShared(nullptr) and a fresh
 * shared(). They reattach the delegate, clear the records, and call destory at the end of each
 * case, so each case starts uninitialised.
 */
#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "facade/RoadFixture.h"

namespace tzsdk::test {
namespace {

using namespace std::chrono_literals;
using Texts = std::vector<std::string>;
using S = OrvTzSdkState;
using mock::HttpReply;
using mock::MockService;
using nlohmann::json;

class RoadFailures : public RoadFixture {
 protected:
  // init and startRTC; waits until `done`.
  void start(const std::function<bool()>& done) {
    ASSERT_TRUE(sdk_->initSdk(roadConfig()));
    sdk_->startRTC(kProject, host_);
    // On timeout, the recorded delegate events are printed to help diagnosis.
    ASSERT_TRUE(waitFor(done)) << testing::PrintToString(delegate_->events());
  }
  // True as soon as any error object has been recorded.
  bool errorArrived() const { return !delegate_->errors().empty(); }
  std::size_t linesStartingWith(const std::string& prefix) const {
    std::size_t n = 0;
    // The comparison adds 0 or 1 for each log line.
    for (const auto& line : log_.texts()) n += line.rfind(prefix, 0) == 0;
    return n;
  }
  // The road stops silently at a reply: wait for the request, then give its answer time to
  // come back (nothing else is waiting for it).
  void settleAfter(std::string_view path) {
    ASSERT_TRUE(waitFor([&] { return service_->requests(path).size() == 1; }));
    // The predicate never holds, so this is a plain 300 ms pause.
    waitFor([] { return false; }, 300ms);
  }
};

TEST_F(RoadFailures, TheFirstResourceWithStatusZeroIsTaken) {
  // r1 and r2 are skipped because their status is not 0. r3 is the first with status 0 and wins
  // over r4; its companyId is sent as virtualHumanId.
  service_->setReply(MockService::kResourceListPath,
                     HttpReply::success(json::array({
                         {{"resourceId", "r1"}, {"companyId", "c1"}, {"status", 1}},
                         {{"resourceId", "r2"}, {"companyId", "c2"}, {"status", 2}},
                         {{"resourceId", "r3"}, {"companyId", "c3"}, {"status", 0}},
                         {{"resourceId", "r4"}, {"companyId", "c4"}, {"status", 0}},
                     })));
  start([&] { return service_->requests(MockService::kSessionCreatePath).size() == 1; });
  EXPECT_EQ(service_->requests(MockService::kSessionCreatePath)[0].jsonBody(),
            (json{{"resourceId", "r3"}, {"virtualHumanId", "c3"}}));
}

TEST_F(RoadFailures, NoUsableResourceIsReportedWithTheReplyOrTheError) {
  const struct {
    HttpReply reply;
    std::string error;
  } cases[] = {
      {HttpReply::success(json::array()),
       "获取资源id失败OrvBaseResponse<Array<OrvResource>>(code: 200, message: \"success\", data: "
       "Optional([]))"},
      {HttpReply::envelope(200, "ok"),
       "获取资源id失败OrvBaseResponse<Array<OrvResource>>(code: 200, message: \"ok\", data: nil)"},
      {HttpReply::success(json::array({{{"resourceId", "r"}, {"companyId", "c"}, {"status", 1}}})),
       "获取资源id失败OrvBaseResponse<Array<OrvResource>>(code: 200, message: \"success\", data: "
       "Optional([TZSDK.OrvResource(resourceId: \"r\", companyId: \"c\", status: 1)]))"},
      {HttpReply::raw(500, "{}"),
       "获取资源id失败ResError(code: -1, msg: \"Response status code was unacceptable: 500.\")"},
      {HttpReply::envelope(4003, "项目不存在"), "获取资源id失败ResError(code: 4003, msg: \"项目不存在\")"},
  };
  for (const auto& c : cases) {
    // A fresh shared instance for each case, so no earlier init or state carries over.
    OrvTzSdk::setShared(nullptr);
    sdk_ = OrvTzSdk::shared();
    sdk_->setSdkDelegate(delegate_);
    delegate_->clear();
    log_.clear();
    service_->setReply(MockService::kResourceListPath, c.reply);
    start([&] { return errorArrived(); });
    // The error text describes the whole reply, or the transport error, after a fixed prefix.
    EXPECT_EQ(delegate_->events(), (Texts{"state 1", "error 3 " + c.error}));
    EXPECT_TRUE(log_.contains(OrvLogLevel::info, c.error));
    sdk_->destory();
  }
}

TEST_F(RoadFailures, AMalformedResourceListFailsAsAWhole) {
  // The null entry makes the entire list fail to decode, even though the first entry is usable. No
  // session is requested and the state stays inited.
  service_->setReply(MockService::kResourceListPath,
                     HttpReply::success(json::array({{{"resourceId", "r"}, {"companyId", "c"}, {"status", 0}},
                                                     nullptr})));
  start([&] { return errorArrived(); });
  const std::string message = delegate_->errors()[0]->message;
  EXPECT_EQ(message.rfind("获取资源id失败ResError(code: -1, msg: \"", 0), 0u) << message;
  EXPECT_TRUE(service_->requests(MockService::kSessionCreatePath).empty());
  EXPECT_EQ(state(), S::inited);
}

TEST_F(RoadFailures, UnreadableRepliesAtEachStepAreReportedAsTransportErrors) {
  // A body that is not JSON, an empty body, a null message, and a string where the data record
  // belongs.
  const HttpReply unreadable[] = {
      HttpReply::raw(200, "not json"),
      HttpReply::raw(200, ""),
      HttpReply::raw(200, R"({"code":200,"message":null})"),
      HttpReply::success("a text where a record belongs"),
  };
  const struct {
    std::string_view path;
    std::string prefix;
  } steps[] = {
      {MockService::kResourceListPath, "获取资源id失败ResError(code: -1, msg: \""},
      {MockService::kSessionCreatePath, "创建session失败ResError(code: -1, msg: \""},
  };
  for (const auto& step : steps) {
    for (const auto& reply : unreadable) {
      OrvTzSdk::setShared(nullptr);
      sdk_ = OrvTzSdk::shared();
      sdk_->setSdkDelegate(delegate_);
      delegate_->clear();
      // Replies are reset so the steps before this one succeed and only this step gets the bad
      // reply.
      service_->resetReplies();
      service_->setReply(step.path, reply);
      start([&] { return errorArrived(); });
      const auto error = delegate_->errors()[0];
      EXPECT_EQ(error->code, OrvErrorCode::rtcShow);
      EXPECT_EQ(error->message.rfind(step.prefix, 0), 0u) << error->message;
      // The three extra characters require some reason text after the prefix.
      EXPECT_GT(error->message.size(), step.prefix.size() + 3) << "the reason is named";
      EXPECT_EQ(state(), S::inited);
      sdk_->destory();
    }
  }
}

TEST_F(RoadFailures, ReplyCode21000EndsTheRoadWithoutAWord) {
  // Code 21000 stops the road after the resource list with no error and no session request.
  service_->setReply(MockService::kResourceListPath, HttpReply::envelope(21000, "silent"));
  ASSERT_TRUE(sdk_->initSdk(roadConfig()));
  sdk_->startRTC(kProject, host_);
  settleAfter(MockService::kResourceListPath);
  EXPECT_EQ(delegate_->events(), Texts{"state 1"});
  EXPECT_TRUE(service_->requests(MockService::kSessionCreatePath).empty());
}

TEST_F(RoadFailures, SessionCreationFailuresStopBeforeTheChannel) {
  // An HTTP 404 is reported as a status error, even though its body is a well-formed envelope.
  service_->setReply(MockService::kSessionCreatePath, HttpReply::raw(404, "{\"code\":404,\"message\":\"x\"}"));
  start([&] { return errorArrived(); });
  EXPECT_EQ(delegate_->events().back(),
            "error 3 创建session失败ResError(code: -1, msg: \"Response status code was unacceptable: 404.\")");

  const struct {
    HttpReply reply;
    std::string warning;  // empty: nothing at all
  } silent[] = {
      {HttpReply::envelope(200, "no data"), ""},
      {HttpReply::success({{"sessionId", ""}, {"token", "t"}, {"companyId", "c"}}), "argument projectId is null"},
  };
  for (const auto& c : silent) {
    OrvTzSdk::setShared(nullptr);
    sdk_ = OrvTzSdk::shared();
    sdk_->setSdkDelegate(delegate_);
    delegate_->clear();
    log_.clear();
    service_->clearRecords();
    service_->setReply(MockService::kSessionCreatePath, c.reply);
    ASSERT_TRUE(sdk_->initSdk(roadConfig()));
    sdk_->startRTC(kProject, host_);
    settleAfter(MockService::kSessionCreatePath);
    EXPECT_EQ(delegate_->events(), Texts{"state 1"});
    EXPECT_TRUE(service_->chatHandshakes().empty());
    EXPECT_EQ(log_.contains(OrvLogLevel::warning, c.warning), !c.warning.empty());
    sdk_->destory();
  }
}

TEST_F(RoadFailures, AnEmptySignatureOpensNoChannel) {
  OrvTzConfig config = roadConfig();
  config.signature = "";
  ASSERT_TRUE(sdk_->initSdk(config));
  // The service refuses requests without its signature; let this one through to reach the
  // channel step.
  service_->setSignature("");
  sdk_->startRTC(kProject, host_);
  ASSERT_TRUE(waitFor([&] { return log_.containsText("signature is null"); }));
  EXPECT_TRUE(service_->chatHandshakes().empty());
  EXPECT_EQ(state(), S::inited);
}

TEST_F(RoadFailures, AChannelErrorIsReportedWithTheServersExplanation) {
  // The handshake-error query answers with code 4001, and its message reaches the delegate as
  // error 6.
  service_->setReply(MockService::kHandshakeErrorPath,
                     HttpReply::success({{"code", 4001}, {"message", "会话已过期"}}));
  showFigure();
  delegate_->clear();
  // Dropping the chat connection makes the facade ask the handshake-error path why.
  service_->dropChat();
  ASSERT_TRUE(waitFor([&] { return errorArrived(); }));
  EXPECT_EQ(delegate_->events(), Texts{"error 6 会话已过期"});
  const auto queries = service_->requests(MockService::kHandshakeErrorPath);
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(queries[0].jsonBody(), (json{{"sessionId", "project-1"}}))
      << "the facade keeps no session id: it sends its project id";
  // Exactly one channel-failure line is logged for the single drop.
  EXPECT_EQ(linesStartingWith("wss连接失败"), 1u);
  EXPECT_EQ(state(), S::rtcShowing) << "a channel error changes no state";
}

TEST_F(RoadFailures, AFailedHandshakeErrorQueryIsOnlyLogged) {
  // A failed error query is only logged; the delegate hears nothing.
  service_->setReply(MockService::kHandshakeErrorPath, HttpReply::raw(502, ""));
  showFigure();
  delegate_->clear();
  service_->dropChat();
  ASSERT_TRUE(waitFor([&] { return log_.containsText(
      "检查连接失败ResError(code: -1, msg: \"Response status code was unacceptable: 502.\")"); }));
  EXPECT_TRUE(delegate_->errors().empty());
}

TEST_F(RoadFailures, BadChatFramesNeverReachTheStateMachine) {
  showFigure();
  delegate_->clear();
  // Stdout is captured because the binary frame is only printed there, as "Received data: 3" for
  // its three bytes.
  testing::internal::CaptureStdout();
  service_->sendChatText("{not json");
  service_->sendChatBinary({1, 2, 3});
  service_->sendMockMessage("first_frame");
  service_->sendChatMessage({{"id", "x"}, {"type", "rtc_open_info"}, {"channelDetailResponse", {{"token", "t"}}}});
  service_->sendChatMessage({{"id", "x"},
                             {"type", "first_frame"},
                             {"faqHttpResponse", {{"queryResult", {{"responseMessages", json::array({nullptr})}}}}}});
  service_->sendChatMessage({{"id", 7}, {"type", "last_frame"}});
  // A good one last: once it is through, every frame before it has been handled.
  service_->sendChatMessage({{"id", "ok"}, {"type", "heartbeat-ack"}});
  // Four frames fail to decode: malformed text, an incomplete channel detail, a null in the
  // FAQ tree, a number for an id. The good one after them is decoded and ignored.
  ASSERT_TRUE(waitFor([&] { return linesStartingWith("JSON 解析失败：") == 4; }));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Received data: 3"), std::string::npos) << out;
  EXPECT_TRUE(delegate_->events().empty()) << testing::PrintToString(delegate_->events());
  EXPECT_EQ(state(), S::rtcShowing);
  // Still the single join from reaching rtcShowing: the channel-detail frame without a full
  // payload joined nothing.
  EXPECT_EQ(conference_->joinTokens().size(), 1u);
}

TEST_F(RoadFailures, FaqAnswersAndTheirFailures) {
  showFigure();
  // ASR is opened so that recognised speech is sent as an FAQ question.
  sdk_->openAsr(nullptr);
  const struct {
    HttpReply reply;
    std::string error;  // empty: the answer is spoken
  } cases[] = {
      {HttpReply::success(json::object()), "error 7 ask faq replyText is empty"},
      {HttpReply::envelope(200, "no data"), "error 7 ask faq replyText is empty"},
      {HttpReply::success({{"replyText", " \t "}}), "error 7 ask faq replyText is empty"},
      {HttpReply::raw(500, ""), "error 7 faq error Response status code was unacceptable: 500."},
      {HttpReply::envelope(4004, "知识库为空"), "error 7 faq error 知识库为空"},
      {HttpReply::success({{"replyText", "  带空格的回答  "}}), ""},
  };
  for (const auto& c : cases) {
    delegate_->clear();
    log_.clear();
    service_->setReply(MockService::kFaqAskPath, c.reply);
    const auto sentBefore = service_->chatFrames().size();
    // Each case asks once, with no delay, and the outcome is checked against the case's expected
    // error or answer.
    recognizer_->say("问题", 0ms);
    if (!c.error.empty()) {
      ASSERT_TRUE(waitFor([&] { return errorArrived(); }));
      EXPECT_EQ(delegate_->events(), Texts{c.error});
      if (c.error.find("faq error") != std::string::npos) {
        // The warning holds the message after the "error 7 faq error " prefix.
        EXPECT_TRUE(log_.contains(OrvLogLevel::warning, c.error.substr(std::string("error 7 faq error ").size())));
      }
      continue;
    }
    ASSERT_TRUE(waitFor([&] { return log_.containsText("ask send   带空格的回答  "); }));
    ASSERT_TRUE(waitFor([&] { return service_->chatFrames().size() > sentBefore; }));
    const auto answer = service_->chatFrames()[sentBefore].json().value();
    EXPECT_EQ(answer["text"], "  带空格的回答  ") << "sent as received";
    // The answer frame carries the FAQ session id.
    EXPECT_EQ(answer["id"], OrvTzSdkInternals::qvSessionId(*sdk_));
  }
  // A new FAQ session id is used by the next question.
  sdk_->cleanSession();
  service_->clearRecords();
  recognizer_->say("再问", 0ms);
  ASSERT_TRUE(waitFor([&] { return service_->requests(MockService::kFaqAskPath).size() == 1; }));
  EXPECT_EQ(service_->requests(MockService::kFaqAskPath)[0].jsonBody().value()["sessionId"],
            OrvTzSdkInternals::qvSessionId(*sdk_));
  // After the mode is changed to 1, the next question's request carries mode 1.
  OrvTzSdkInternals::changeMode(*sdk_, 1);
  recognizer_->say("三问", 0ms);
  ASSERT_TRUE(waitFor([&] { return service_->requests(MockService::kFaqAskPath).size() == 2; }));
  EXPECT_EQ(service_->requests(MockService::kFaqAskPath)[1].jsonBody().value()["mode"], 1);
}

}  // namespace
}  // namespace tzsdk::test
