/*
 * Tests the decoding rules for the service records: resource, session, session error, FAQ answer
 * and RTC config. Required fields must be present with the right JSON type, optional fields accept
 * absence or null, and unknown keys are ignored. A list fails if any element fails. Further tests
 * cover integer parsing across fields, exact value retention, encoding order with absent fields
 * left out, round trips, field-by-field equality and hashing, and how
 * OrvRtcConfig::toEstablishData maps the join fields.
 */
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "src/extension/EncodableExtension.h"
#include "src/http/model/OrvAskFAQ.h"
#include "src/http/model/OrvResource.h"
#include "src/http/model/OrvRtcConfig.h"
#include "src/http/model/OrvSessionErrorModel.h"
#include "src/http/model/OrvSessionModel.h"
#include "src/http/model/RecordCodec.h"

namespace tzsdk {
namespace {

// Wraps decodeJSONText so that different record types fit one std::function column of the table.
template <typename T>
bool decodes(const std::string& text) {
  return decodeJSONText<T>(text).hasValue();
}

// Whole numbers such as 1.0 and 1e2 are accepted where an integer is needed, but true, 0.5 and
// 1e999 are not. Booleans never come from numbers, so sessionEnd 1 and multiInstanceMode 0 fail.
// An empty object fails for records with required keys but decodes for OrvAskFAQ and OrvRtcConfig,
// whose fields are all optional. A top-level null fails even there.
TEST(ServiceRecords, DecodeOnlyWhatTheirRulesAllow) {
  const struct {
    const char* name;
    std::function<bool(const std::string&)> decode;
    std::string text;
    bool decodes;
  } cases[] = {
      {"resource", decodes<OrvResource>, R"({"resourceId":"r","companyId":"c","status":0})", true},
      {"resource with extra members", decodes<OrvResource>,
       R"({"resourceId":"r","companyId":"c","status":1,"name":"n","tags":[1]})", true},
      {"resource status a string", decodes<OrvResource>, R"({"resourceId":"r","companyId":"c","status":"0"})", false},
      {"resource status a fraction", decodes<OrvResource>, R"({"resourceId":"r","companyId":"c","status":0.5})", false},
      {"resource status 1.0", decodes<OrvResource>, R"({"resourceId":"r","companyId":"c","status":1.0})", true},
      {"resource status 1e2", decodes<OrvResource>, R"({"resourceId":"r","companyId":"c","status":1e2})", true},
      {"resource status a boolean", decodes<OrvResource>, R"({"resourceId":"r","companyId":"c","status":true})", false},
      {"resource status int64 max", decodes<OrvResource>,
       R"({"resourceId":"r","companyId":"c","status":9223372036854775807})", true},
      {"resource status int64 min", decodes<OrvResource>,
       R"({"resourceId":"r","companyId":"c","status":-9223372036854775808})", true},
      {"resource status above int64", decodes<OrvResource>,
       R"({"resourceId":"r","companyId":"c","status":9223372036854775808})", false},
      {"resource status below int64", decodes<OrvResource>,
       R"({"resourceId":"r","companyId":"c","status":-9223372036854775809})", false},
      {"resource status far beyond", decodes<OrvResource>,
       R"({"resourceId":"r","companyId":"c","status":1e999})", false},
      {"resource companyId missing", decodes<OrvResource>, R"({"resourceId":"r","status":0})", false},
      {"resource companyId null", decodes<OrvResource>, R"({"resourceId":"r","companyId":null,"status":0})", false},
      {"resource resourceId a number", decodes<OrvResource>, R"({"resourceId":5,"companyId":"c","status":0})", false},
      {"resource empty object", decodes<OrvResource>, "{}", false},
      {"resource list empty", decodes<std::vector<OrvResource>>, "[]", true},
      {"resource list holding null", decodes<std::vector<OrvResource>>,
       R"([{"resourceId":"r","companyId":"c","status":0},null])", false},
      {"resource list, one element failing", decodes<std::vector<OrvResource>>,
       R"([{"resourceId":"r","companyId":"c","status":0},{"resourceId":"r","status":0}])", false},
      {"session", decodes<OrvSessionModel>, R"({"sessionId":"s","token":"t","companyId":"c"})", true},
      {"session empty object", decodes<OrvSessionModel>, "{}", false},
      {"session token missing", decodes<OrvSessionModel>, R"({"sessionId":"s","companyId":"c"})", false},
      {"session error", decodes<OrvSessionErrorModel>, R"({"code":500,"message":"busy"})", true},
      {"session error without message", decodes<OrvSessionErrorModel>, R"({"code":500})", false},
      {"session error code a string", decodes<OrvSessionErrorModel>, R"({"code":"500","message":"m"})", false},
      {"session error empty object", decodes<OrvSessionErrorModel>, "{}", false},
      {"faq empty object", decodes<OrvAskFAQ>, "{}", true},
      {"faq sessionEnd 1", decodes<OrvAskFAQ>, R"({"replyText":"r","sessionEnd":1})", false},
      {"faq emotionType 2.5", decodes<OrvAskFAQ>, R"({"replyText":"r","emotionType":2.5})", false},
      {"faq from a number", decodes<OrvAskFAQ>, R"({"from":1})", false},
      {"faq all null", decodes<OrvAskFAQ>,
       R"({"emotionPackUrl":null,"emotionType":null,"faqStandardQuestion":null,"from":null,"replyText":null,"sessionEnd":null})",
       true},
      {"faq an array", decodes<OrvAskFAQ>, "[]", false},
      {"rtc config empty object", decodes<OrvRtcConfig>, "{}", true},
      {"rtc config alpha a string", decodes<OrvRtcConfig>, R"({"alpha":"true"})", false},
      {"rtc config multiInstanceMode 0", decodes<OrvRtcConfig>, R"({"multiInstanceMode":0})", false},
      {"rtc config token a number", decodes<OrvRtcConfig>, R"({"token":123})", false},
      {"rtc config null", decodes<OrvRtcConfig>, "null", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.decode(c.text), c.decodes) << c.name;
}

// An integer field takes a JSON number by its value: a whole number inside the signed 64-bit
// range, however it is written. A number with a fraction or an exponent is read as a double, so
// beyond 2^53 it is taken at a double's precision, and it must lie strictly inside +-2^63.
TEST(ServiceRecords, IntegerFieldsTakeEveryWholeNumberInRangeHoweverWritten) {
  // value is the integer expected after decoding. found is the tail of the refusal text, used only
  // when value is nullopt.
  const struct {
    const char* written;
    std::optional<std::int64_t> value;  // nullopt: refused
    const char* found = "";             // what the refusal says it found
  } cases[] = {
      {"0", 0},
      {"-0", 0},
      {"0.0", 0},
      {"-0.0", 0},
      {"2.0", 2},
      {"2.000", 2},
      {"-3.0", -3},
      {"1e2", 100},
      {"1E+2", 100},
      {"1.5e1", 15},
      {"250e-1", 25},
      {"1e18", 1000000000000000000},
      {"9.2e18", 9200000000000000000},
      {"9007199254740991.0", 9007199254740991},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"2.5", std::nullopt, "a number with a fractional part"},
      {"0.5", std::nullopt, "a number with a fractional part"},
      {"1e-1", std::nullopt, "a number with a fractional part"},
      {"-2.25e0", std::nullopt, "a number with a fractional part"},
      {"9.3e18", std::nullopt, "a number outside the signed 64-bit range"},
      {"1e19", std::nullopt, "a number outside the signed 64-bit range"},
      {"-1e300", std::nullopt, "a number outside the signed 64-bit range"},
      {"-9223372036854775809", std::nullopt, "a number outside the signed 64-bit range"},
      {"18446744073709551616", std::nullopt, "a number outside the signed 64-bit range"},
      {"9223372036854775808", std::nullopt, "an integer outside the signed 64-bit range"},
      {R"("2")", std::nullopt, "a string"},
      {"true", std::nullopt, "true"},
      {"[2]", std::nullopt, "an array"},
  };
  // The same written number goes into three integer fields: the required status of OrvResource,
  // the optional emotionType of OrvAskFAQ and code of OrvSessionErrorModel. All three must agree.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    // Each text is built by splicing the written number in as a raw JSON value, so strings,
    // booleans and arrays can be tested as well.
    const auto resource =
        decodeJSONText<OrvResource>(std::string(R"({"resourceId":"r","companyId":"c","status":)") + c.written + "}");
    const auto faq = decodeJSONText<OrvAskFAQ>(std::string(R"({"emotionType":)") + c.written + "}");
    // Here message comes before code, so key order also varies between the three records.
    const auto reply = decodeJSONText<OrvSessionErrorModel>(std::string(R"({"message":"m","code":)") + c.written + "}");
    if (c.value) {
      ASSERT_TRUE(resource.hasValue()) << resource.error().description();
      ASSERT_TRUE(faq.hasValue()) << faq.error().description();
      ASSERT_TRUE(reply.hasValue()) << reply.error().description();
      EXPECT_EQ(resource->status, *c.value);
      EXPECT_EQ(faq->emotionType, c.value);
      EXPECT_EQ(reply->code, *c.value);
      // What decodes writes back as a plain integer.
      EXPECT_EQ(toCompactJSONText(*faq).value(), R"({"emotionType":)" + std::to_string(*c.value) + "}");
    } else {
      ASSERT_FALSE(resource.hasValue());
      ASSERT_FALSE(faq.hasValue());
      ASSERT_FALSE(reply.hasValue());
      // The refusal wording depends on the form: 9223372036854775808 is called an integer, while
      // 18446744073709551616 and -9223372036854775809 are called numbers.
      EXPECT_EQ(resource.error().description(), std::string("at $.status: expected an integer, found ") + c.found);
      EXPECT_EQ(faq.error().description(), std::string("at $.emotionType: expected an integer, found ") + c.found);
    }
  }
}

// Strings keep leading and trailing spaces and may be empty, and -0 decodes as 0.
TEST(ServiceRecords, ValuesAreKeptExactlyAsReceived) {
  const auto list = decodeJSONText<std::vector<OrvResource>>(
      R"([{"status":3,"companyId":" C ","resourceId":""},{"resourceId":"r2","companyId":"c2","status":-0}])");
  ASSERT_TRUE(list.hasValue());
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0], (OrvResource{"", " C ", 3}));
  EXPECT_EQ((*list)[1], (OrvResource{"r2", "c2", 0}));

  const auto faq = decodeJSONText<OrvAskFAQ>(
      R"({"replyText":"","emotionType":-2,"sessionEnd":false,"from":"kb","faqStandardQuestion":"q","emotionPackUrl":"u"})");
  ASSERT_TRUE(faq.hasValue());
  // OrvAskFAQ brace-initialises in the order emotionPackUrl, emotionType, faqStandardQuestion,
  // from, replyText, sessionEnd.
  EXPECT_EQ(*faq, (OrvAskFAQ{"u", -2, "q", "kb", "", false}));

  // A null replyText and a missing replyText decode to equal records.
  const auto nullReply = decodeJSONText<OrvAskFAQ>(R"({"replyText":null})");
  const auto missingReply = decodeJSONText<OrvAskFAQ>("{}");
  ASSERT_TRUE(nullReply.hasValue() && missingReply.hasValue());
  EXPECT_FALSE(nullReply->replyText.has_value());
  EXPECT_EQ(*nullReply, *missingReply);
}

// Encoding follows declaration order and leaves absent optionals out. An empty object
// pretty-prints as "{\n\n}" and an empty array as "[\n\n]".
TEST(ServiceRecords, EncodeInDeclarationOrderLeavingAbsentFieldsOut) {
  OrvAskFAQ onlyReply;
  onlyReply.replyText = "答案";
  EXPECT_EQ(toCompactJSONText(onlyReply).value(), R"({"replyText":"答案"})");

  EXPECT_EQ(toCompactJSONText(OrvResource{"r", "c", 0}).value(), R"({"resourceId":"r","companyId":"c","status":0})");
  EXPECT_EQ(toCompactJSONText(OrvAskFAQ{}).value(), "{}");
  EXPECT_EQ(toJSONString(OrvAskFAQ{}), "{\n\n}");
  EXPECT_EQ(toJSONString(std::vector<OrvResource>{}), "[\n\n]");

  OrvRtcConfig config;
  config.multiInstanceMode = true;
  config.appId = "1400";
  config.alpha = false;
  // The keys come out as appId, alpha, multiInstanceMode, which is declaration order and not the
  // order of assignment above.
  EXPECT_EQ(toJSONString(config), "{\n  \"appId\" : \"1400\",\n  \"alpha\" : false,\n  \"multiInstanceMode\" : true\n}");
  EXPECT_EQ(toCompactJSONText(OrvSessionErrorModel{-3, "x"}).value(), R"({"code":-3,"message":"x"})");
}

TEST(ServiceRecords, RoundTripThroughEncodeAndDecode) {
  // The fields in order are appId, appKey, channelId, token, userId, alpha and multiInstanceMode.
  OrvRtcConfig config{"a", "k", "c", "t", "u", true, false};
  const auto again = decodeJSONText<OrvRtcConfig>(toJSONText(config).value());
  ASSERT_TRUE(again.hasValue());
  EXPECT_EQ(*again, config);

  const OrvAskFAQ faq{std::nullopt, INT64_MIN, "q", std::nullopt, "r", true};
  // INT64_MIN survives a compact round trip, and absent fields stay absent.
  EXPECT_EQ(decodeJSONText<OrvAskFAQ>(toCompactJSONText(faq).value()).value(), faq);
}

// Equality and hashing compare each field by position. Swapping the values of two fields gives a
// different record, as the second session shows.
TEST(ServiceRecords, EqualityAndHashingGoFieldByField) {
  OrvRtcConfig first{"a", "k1", "c", "t", "u", std::nullopt, true};
  OrvRtcConfig second = first;
  EXPECT_EQ(first, second);
  EXPECT_EQ(std::hash<OrvRtcConfig>{}(first), std::hash<OrvRtcConfig>{}(second));
  second.appKey = "k2";
  EXPECT_NE(first, second);

  EXPECT_EQ(OrvAskFAQ{}, OrvAskFAQ{});
  EXPECT_EQ(std::hash<OrvAskFAQ>{}(OrvAskFAQ{}), std::hash<OrvAskFAQ>{}(OrvAskFAQ{}));
  OrvAskFAQ emptyReply;
  emptyReply.replyText = "";
  // An empty replyText is present, so it differs from the default record where replyText is
  // absent.
  EXPECT_NE(emptyReply, OrvAskFAQ{});

  // Absent differs from false, 0 and the empty text, also in the hash.
  OrvRtcConfig absentAlpha;
  OrvRtcConfig falseAlpha;
  falseAlpha.alpha = false;
  EXPECT_NE(absentAlpha, falseAlpha);
  EXPECT_NE(std::hash<OrvRtcConfig>{}(absentAlpha), std::hash<OrvRtcConfig>{}(falseAlpha));

  // The duplicate resource collapses, so only two remain.
  std::unordered_set<OrvResource> resources{{"r", "c", 0}, {"r", "c", 0}, {"r", "c", 1}};
  EXPECT_EQ(resources.size(), 2u);
  std::unordered_set<OrvSessionModel> sessions{{"s", "t", "c"}, {"s", "c", "t"}};
  EXPECT_EQ(sessions.size(), 2u);
  EXPECT_EQ(std::hash<OrvSessionErrorModel>{}({1, "m"}), std::hash<OrvSessionErrorModel>{}({1, "m"}));
}

// toEstablishData takes alpha when it is present. Otherwise it falls back to multiInstanceMode,
// and when both are absent it uses false. For example, alpha false with multiInstanceMode true
// gives false. appKey is not carried over.
TEST(OrvRtcConfig, ToEstablishDataMapsTheJoinFields) {
  const struct {
    const char* name;
    std::optional<bool> alpha;
    std::optional<bool> multiInstanceMode;
    bool expectedAlpha;
  } cases[] = {
      {"both absent", std::nullopt, std::nullopt, false},
      {"alpha true", true, std::nullopt, true},
      {"alpha false wins over multiInstanceMode", false, true, false},
      {"alpha true wins over multiInstanceMode", true, false, true},
      {"multiInstanceMode alone", std::nullopt, true, true},
      {"multiInstanceMode false", std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    const OrvRtcConfig config{"1400", "key", "room", "sig", "user", c.alpha, c.multiInstanceMode};
    OrvEstablishData expected;
    // virtualHumanId comes out as an empty string, even though the config has no such field.
    expected.virtualHumanId = "";
    expected.appId = "1400";
    expected.channelId = "room";
    expected.token = "sig";
    expected.userId = "user";
    expected.alpha = c.expectedAlpha;
    EXPECT_EQ(config.toEstablishData(), expected) << c.name;
  }

  // A null alpha decodes as absent, so multiInstanceMode true decides and data.alpha becomes true.
  const auto fromNullAlpha = decodeJSONText<OrvRtcConfig>(R"({"alpha":null,"multiInstanceMode":true,"token":"t"})");
  ASSERT_TRUE(fromNullAlpha.hasValue());
  EXPECT_FALSE(fromNullAlpha->alpha.has_value());
  const OrvEstablishData data = fromNullAlpha->toEstablishData();
  EXPECT_TRUE(data.alpha);
  EXPECT_EQ(data.token, "t");
  // Fields absent from the config stay absent in the result, and width and height are never set.
  EXPECT_FALSE(data.appId.has_value());
  EXPECT_FALSE(data.channelId.has_value());
  EXPECT_FALSE(data.userId.has_value());
  EXPECT_FALSE(data.width.has_value());
  EXPECT_FALSE(data.height.has_value());
}

}  // namespace
}  // namespace tzsdk
