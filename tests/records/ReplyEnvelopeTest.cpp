/*
 * Checks the generic reply envelope OrvBaseResponse<T> against the ORVResponseProtocol concept,
 * and checks how it decodes, encodes and prints. decodeJSONText reads code, message and an
 * optional data payload in one pass. The whole reply fails when any nested field fails, and the
 * error description is prefixed with the path where decoding stopped. toCompactJSONText leaves out
 * absent data, and debugText renders values in a fixed nested form. Most tests are tables, each
 * row decoded and compared with its expected outcome. A last test checks that ResError keeps its
 * code and message across copies.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tzsdk/OrvProjectInfo.h>

#include "src/extension/EncodableExtension.h"
#include "src/http/model/ORVResponseProtocol.h"
#include "src/http/model/OrvAskFAQ.h"
#include "src/http/model/OrvBaseResponse.h"
#include "src/http/model/OrvProjectInfoFields.h"
#include "src/http/model/OrvResource.h"
#include "src/http/model/OrvRtcConfig.h"
#include "src/http/model/OrvSessionErrorModel.h"
#include "src/http/model/OrvSessionModel.h"
#include "src/http/model/RecordCodec.h"
#include "src/http/model/RecordDebugText.h"
#include "src/http/model/ResError.h"

namespace tzsdk {
namespace {

using ResourceReply = OrvBaseResponse<std::vector<OrvResource>>;
using SessionReply = OrvBaseResponse<OrvSessionModel>;

// Both the list envelope and the single-record envelopes satisfy the concept, while a bare
// OrvResource does not, so the concept tells envelopes apart from their payloads.
static_assert(ORVResponseProtocol<ResourceReply>);
static_assert(ORVResponseProtocol<SessionReply>);
static_assert(ORVResponseProtocol<OrvBaseResponse<OrvProjectInfo>>);
static_assert(ORVResponseProtocol<OrvBaseResponse<OrvRtcConfig>>);
static_assert(ORVResponseProtocol<OrvBaseResponse<OrvAskFAQ>>);
static_assert(ORVResponseProtocol<OrvBaseResponse<OrvSessionErrorModel>>);
// T names the whole payload type, so for a list reply it is the vector itself and not its element.
static_assert(std::is_same_v<ResourceReply::T, std::vector<OrvResource>>);
static_assert(!ORVResponseProtocol<OrvResource>);

TEST(OrvBaseResponse, DecodesTheEnvelopeAndItsPayloadInOneStep) {
  const struct {
    const char* name;
    const char* text;
    bool decodes;
    bool hasData;
  } cases[] = {
      {"code and message, no data", R"({"code":200,"message":"ok"})", true, false},
      {"data null", R"({"code":200,"message":"ok","data":null})", true, false},
      {"data present", R"({"code":200,"message":"ok","data":{"sessionId":"s","token":"t","companyId":"c"}})", true,
       true},
      {"extra keys", R"({"code":200,"message":"ok","success":true,"ts":1,"data":null})", true, false},
      {"error code with message", R"({"code":21000,"message":"busy"})", true, false},
      {"message null", R"({"code":200,"message":null})", false, false},
      {"message missing", R"({"code":500})", false, false},
      {"message a number", R"({"code":200,"message":0})", false, false},
      {"code missing", R"({"message":"ok"})", false, false},
      {"code as string", R"({"code":"200","message":"ok"})", false, false},
      {"code as 200.0", R"({"code":200.0,"message":"ok"})", true, false},
      {"code as 2e2", R"({"code":2e2,"message":"ok"})", true, false},
      {"code as 200.5", R"({"code":200.5,"message":"ok"})", false, false},
      {"code null", R"({"code":null,"message":"ok"})", false, false},
      {"data empty object", R"({"code":200,"message":"ok","data":{}})", false, false},
      {"data empty object, error code", R"({"code":500,"message":"err","data":{}})", false, false},
      {"data an array", R"({"code":200,"message":"ok","data":[]})", false, false},
      {"data a string", R"({"code":200,"message":"ok","data":"{}"})", false, false},
      {"not an object", R"([200,"ok"])", false, false},
      {"empty body", "", false, false},
  };
  for (const auto& c : cases) {
    const auto reply = decodeJSONText<SessionReply>(c.text);
    // ASSERT stops the loop at the first mismatch, and the error description is appended only when
    // decoding failed.
    ASSERT_EQ(reply.hasValue(), c.decodes) << c.name << (reply ? "" : ": " + reply.error().description());
    // Data presence is only checked for replies that decoded.
    if (reply) {
      EXPECT_EQ(reply->data.has_value(), c.hasData) << c.name;
    }
  }
}

// An empty array gives data that is present but empty, which is not the same as absent data.
TEST(OrvBaseResponse, ResourceListReplies) {
  const auto empty = decodeJSONText<ResourceReply>(R"({"code":200,"message":"ok","data":[]})");
  ASSERT_TRUE(empty.hasValue());
  ASSERT_TRUE(empty->data.has_value());
  EXPECT_TRUE(empty->data->empty());

  // Here the keys come in the order message, data, code, so key order does not affect decoding.
  const auto listed = decodeJSONText<ResourceReply>(
      R"({"message":"ok","data":[{"resourceId":"r1","companyId":"c1","status":1},{"resourceId":"r2","companyId":"c2","status":0}],"code":200})");
  ASSERT_TRUE(listed.hasValue());
  EXPECT_EQ(listed->code, 200);
  EXPECT_EQ(listed->message, "ok");
  // OrvResource is brace-initialised in the order resourceId, companyId, status.
  EXPECT_EQ(*listed->data, (std::vector<OrvResource>{{"r1", "c1", 1}, {"r2", "c2", 0}}));

  // Each row pairs a failing text with its exact description. The path includes array indexes such
  // as $.data[0]. A missing key is reported at the enclosing object. 9223372036854775808 is one
  // past INT64_MAX and, written as a plain integer, is called an integer rather than a number.
  const struct {
    const char* name;
    const char* text;
    const char* description;
  } failures[] = {
      {"status a string", R"({"code":200,"message":"ok","data":[{"resourceId":"r","companyId":"c","status":"0"}]})",
       "at $.data[0].status: expected an integer, found a string"},
      {"companyId missing", R"({"code":200,"message":"ok","data":[{"resourceId":"r","status":0}]})",
       R"(at $.data[0]: missing key "companyId" (expected a string))"},
      {"companyId null", R"({"code":200,"message":"ok","data":[{"resourceId":"r","companyId":null,"status":0}]})",
       "at $.data[0].companyId: expected a string, found null"},
      {"null element", R"({"code":200,"message":"ok","data":[null]})",
       "at $.data[0]: expected an object (OrvResource), found null"},
      {"data an object", R"({"code":200,"message":"ok","data":{}})",
       "at $.data: expected an array (Array<OrvResource>), found an object"},
      {"code as string", R"({"code":"200","message":"ok","data":[]})", "at $.code: expected an integer, found a string"},
      {"code above int64", R"({"code":9223372036854775808,"message":"ok"})",
       "at $.code: expected an integer, found an integer outside the signed 64-bit range"},
      {"code 200.5", R"({"code":200.5,"message":"ok"})",
       "at $.code: expected an integer, found a number with a fractional part"},
      {"message null", R"({"code":200,"message":null})", "at $.message: expected a string, found null"},
  };
  // The description is compared exactly, so any change to its wording breaks these rows.
  for (const auto& c : failures) {
    const auto reply = decodeJSONText<ResourceReply>(c.text);
    ASSERT_FALSE(reply.hasValue()) << c.name;
    EXPECT_EQ(reply.error().description(), c.description) << c.name;
  }
}

// A type mismatch deep inside the project info payload fails the whole envelope. The description
// carries every level of the path down to Width.
TEST(OrvBaseResponse, ProjectInfoReplyFailsWholeWhenItsPayloadDoes) {
  // companyId alone is enough for the project info payload to decode.
  EXPECT_TRUE(decodeJSONText<OrvBaseResponse<OrvProjectInfo>>(R"({"code":200,"message":"ok","data":{"companyId":"c"}})")
                  .hasValue());
  const auto failed = decodeJSONText<OrvBaseResponse<OrvProjectInfo>>(
      R"({"code":200,"message":"ok","data":{"companyId":"c","dataJson":{"canvasData":{"orvScenes":{"virtualHuman":{"attributes":{"Width":"1920"}}}}}}})");
  ASSERT_FALSE(failed.hasValue());
  EXPECT_EQ(failed.error().description(),
            "at $.data.dataJson.canvasData.orvScenes.virtualHuman.attributes.Width: expected an integer, found a string");
}

// The data key is written only when data holds a value; it is never written as null. Keys come out
// in the order code, message, data.
TEST(OrvBaseResponse, EncodingWritesDataOnlyWhenPresent) {
  SessionReply reply;
  reply.code = 200;
  reply.message = "ok";
  EXPECT_EQ(toCompactJSONText(reply).value(), R"({"code":200,"message":"ok"})");
  reply.data = OrvSessionModel{"s", "t", "c"};
  EXPECT_EQ(toCompactJSONText(reply).value(),
            R"({"code":200,"message":"ok","data":{"sessionId":"s","token":"t","companyId":"c"}})");
}

// debugText prints the type name with its generic arguments and then the fields in declaration
// order. A vector prints as Array<...>, optionals as Optional(...) or nil, and strings quoted.
// Nested records carry a TZSDK. prefix that the top-level type does not.
TEST(DebugText, NamesTheTypeAndItsFieldsInDeclarationOrder) {
  ResourceReply reply;
  reply.code = 200;
  reply.message = "ok";
  reply.data = std::vector<OrvResource>{{"r", "c", 0}};
  EXPECT_EQ(debugText(reply),
            R"(OrvBaseResponse<Array<OrvResource>>(code: 200, message: "ok", data: Optional([TZSDK.OrvResource(resourceId: "r", companyId: "c", status: 0)])))");

  reply.data = std::vector<OrvResource>{};
  // An empty list is still present, so it prints as Optional([]) and not nil.
  EXPECT_EQ(debugText(reply), R"(OrvBaseResponse<Array<OrvResource>>(code: 200, message: "ok", data: Optional([])))");
  reply.data = std::vector<OrvResource>{{"a", "b", 1}, {"c", "d", -2}};
  EXPECT_EQ(debugText(reply),
            R"(OrvBaseResponse<Array<OrvResource>>(code: 200, message: "ok", data: Optional([TZSDK.OrvResource(resourceId: "a", companyId: "b", status: 1), TZSDK.OrvResource(resourceId: "c", companyId: "d", status: -2)])))");
  // After reset the same field prints as nil.
  reply.data.reset();
  EXPECT_EQ(debugText(reply), R"(OrvBaseResponse<Array<OrvResource>>(code: 200, message: "ok", data: nil))");

  SessionReply session;
  session.code = 500;
  // Non-ASCII text is printed as is, with no escaping.
  session.message = "服务繁忙";
  EXPECT_EQ(debugText(session), R"(OrvBaseResponse<OrvSessionModel>(code: 500, message: "服务繁忙", data: nil))");

  // Fields left unset print as nil, and the output follows declaration order, not the order of
  // assignment here.
  OrvAskFAQ faq;
  faq.emotionType = 3;
  faq.sessionEnd = false;
  faq.replyText = "hi";
  EXPECT_EQ(debugText(faq),
            R"(OrvAskFAQ(emotionPackUrl: nil, emotionType: Optional(3), faqStandardQuestion: nil, from: nil, replyText: Optional("hi"), sessionEnd: Optional(false)))");

  // A decoded empty dataJson object becomes a present OrvDataJson whose canvasData is nil.
  const auto info = decodeJSONText<OrvBaseResponse<OrvProjectInfo>>(
      R"({"code":200,"message":"ok","data":{"companyId":"c","dataJson":{}}})");
  ASSERT_TRUE(info.hasValue());
  EXPECT_EQ(debugText(*info),
            R"(OrvBaseResponse<OrvProjectInfo>(code: 200, message: "ok", data: Optional(TZSDK.OrvProjectInfo(companyId: "c", coverUrl: nil, dataJson: Optional(TZSDK.OrvDataJson(canvasData: nil))))))");
}

TEST(DebugText, QuotesTextsWithTheUsualEscapes) {
  EXPECT_EQ(debugText(ResError(-1, "timeout")), R"(ResError(code: -1, msg: "timeout"))");
  EXPECT_EQ(debugText(ResError(21001, "say \"hi\"\\\n\r\t")), R"(ResError(code: 21001, msg: "say \"hi\"\\\n\r\t"))");
  // The explicit length of 5 keeps the embedded NUL, which a plain C string would cut off.
  EXPECT_EQ(debugText(ResError(0, std::string("a\0b\x1b\x7f", 5))), R"(ResError(code: 0, msg: "a\0b\u{1b}\u{7f}"))");
  // INT64_MIN is printed in full, and an empty message prints as an empty quoted string.
  EXPECT_EQ(debugText(ResError(INT64_MIN, "")), R"(ResError(code: -9223372036854775808, msg: ""))");
  EXPECT_EQ(debugText(ResError(-1, "网络/连接")), R"(ResError(code: -1, msg: "网络/连接"))");
}

TEST(ResError, KeepsBothValuesAsMade) {
  const ResError error(-1, "The request timed out.");
  EXPECT_EQ(error.code(), -1);
  EXPECT_EQ(error.msg(), "The request timed out.");
  // Assigning a new value to the copy must leave the source unchanged.
  ResError copy = error;
  copy = ResError(5, "x");
  EXPECT_EQ(copy.code(), 5);
  EXPECT_EQ(error.msg(), "The request timed out.");
}

}  // namespace
}  // namespace tzsdk
