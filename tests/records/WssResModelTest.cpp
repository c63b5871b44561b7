/*
 * Tests decoding of websocket messages into OrvWssResModel and their conversion to the public
 * OrvTalkRes. id and type are required strings. content, mock, channelDetailResponse and
 * faqHttpResponse are optional, and null counts as absent. The channel object needs all seven of
 * its strings. In the FAQ tree each level is optional, but a response message needs responseType
 * and source, and metadata needs media and url. Failures report a path and a description, and
 * getTalkRes copies the declared fields into the talk record that toJSON prints.
 */
#include <string>

#include <gtest/gtest.h>
#include <tzsdk/OrvTalkRes.h>

#include "src/extension/EncodableExtension.h"
#include "src/http/model/OrvTalkResFields.h"
#include "src/http/model/OrvWssResModel.h"
#include "src/http/model/RecordCodec.h"

namespace tzsdk {
namespace {

Expected<OrvWssResModel, DecodeError> decodeMessage(const std::string& text) {
  return decodeJSONText<OrvWssResModel>(text);
}

// kChannel is a key and value fragment, not a whole object. substr(24) drops the 23-character
// quoted key and its colon, leaving the object alone.
constexpr const char* kChannel =
    R"("channelDetailResponse":{"appId":"a","channelId":"c","cloudServiceType":"owt",)"
    R"("owtStreamId":"s","token":"t","userId":"u","virtualHumanId":"v"})";

// Wraps a channel value in the smallest valid message of type rtc_open_info.
std::string withChannel(const std::string& channel) {
  return R"({"id":"1","type":"rtc_open_info","channelDetailResponse":)" + channel + "}";
}

// Places the metadata at faqHttpResponse.queryResult.responseMessages[0].payload.metadata, with
// the message's required keys already filled in.
std::string withMetadata(const std::string& metadata) {
  return R"({"id":"1","type":"first_frame","faqHttpResponse":{"queryResult":{"responseMessages":[)"
         R"({"responseType":"t","source":"s","payload":{"metadata":)" +
         metadata + "}}]}}}";
}

// Key matching is case-sensitive, so ID does not count as id, while unknown keys at any depth are
// ignored. mock accepts only JSON true or false. A null channel is fine but an empty one is not.
// GUI in metadata must be a string, while lowercase gui is ignored. Text that is malformed, has
// trailing content, is empty or holds invalid UTF-8 fails, even when the bad bytes sit in an
// ignored key.
TEST(OrvWssResModel, DecodesOrFailsAsAWhole) {
  const struct {
    const char* name;
    std::string text;
    bool decodes;
  } cases[] = {
      {"id and type only", R"({"id":"1","type":"first_frame"})", true},
      {"every field", std::string(R"({"id":"1","type":"x","content":"c","mock":false,)") + kChannel +
                          R"(,"faqHttpResponse":{}})",
       true},
      {"keys in another order", R"({"type":"t","content":"c","id":"1"})", true},
      {"unknown keys anywhere", R"({"id":"1","type":"t","x":{"y":[null]},"faqHttpResponse":{"z":1}})", true},
      {"id missing", R"({"type":"first_frame"})", false},
      {"type missing", R"({"id":"1"})", false},
      {"id null", R"({"id":null,"type":"t"})", false},
      {"id a number", R"({"id":1,"type":"t"})", false},
      {"type an object", R"({"id":"1","type":{}})", false},
      {"ID in upper case only", R"({"ID":"1","type":"t"})", false},
      {"content null", R"({"id":"1","type":"t","content":null})", true},
      {"content a number", R"({"id":"1","type":"t","content":5})", false},
      {"mock null", R"({"id":"1","type":"t","mock":null})", true},
      {"mock false", R"({"id":"1","type":"t","mock":false})", true},
      {"mock true", R"({"id":"1","type":"t","mock":true})", true},
      {"mock 1", R"({"id":"1","type":"t","mock":1})", false},
      {"mock 0", R"({"id":"1","type":"t","mock":0})", false},
      {"mock \"true\"", R"({"id":"1","type":"t","mock":"true"})", false},
      {"channel: all seven keys", withChannel(std::string(kChannel).substr(24)), true},
      {"channel: empty object", withChannel("{}"), false},
      {"channel: null", withChannel("null"), true},
      {"channel: a string", withChannel(R"("{}")"), false},
      {"channel: token missing",
       withChannel(R"({"appId":"a","channelId":"c","cloudServiceType":"o","owtStreamId":"s",)"
                   R"("userId":"u","virtualHumanId":"v"})"),
       false},
      {"channel: virtualHumanId null",
       withChannel(R"({"appId":"a","channelId":"c","cloudServiceType":"o","owtStreamId":"s","token":"t",)"
                   R"("userId":"u","virtualHumanId":null})"),
       false},
      {"channel: empty token and stream id, extra keys",
       withChannel(R"({"appId":"a","channelId":"c","cloudServiceType":"o","owtStreamId":"","token":"",)"
                   R"("userId":"u","virtualHumanId":"v","extra":true})"),
       true},
      {"faq: null", R"({"id":"1","type":"t","faqHttpResponse":null})", true},
      {"faq: an array", R"({"id":"1","type":"t","faqHttpResponse":[]})", false},
      {"faq: empty queryResult", R"({"id":"1","type":"t","faqHttpResponse":{"queryResult":{}}})", true},
      {"faq: empty list",
       R"({"id":"1","type":"t","faqHttpResponse":{"queryResult":{"responseMessages":[]}}})", true},
      {"faq: list null",
       R"({"id":"1","type":"t","faqHttpResponse":{"queryResult":{"responseMessages":null}}})", true},
      {"faq: list holding null",
       R"({"id":"1","type":"t","faqHttpResponse":{"queryResult":{"responseMessages":[null]}}})", false},
      {"faq: list an object",
       R"({"id":"1","type":"t","faqHttpResponse":{"queryResult":{"responseMessages":{}}}})", false},
      {"faq: message without source",
       R"({"id":"1","type":"t","faqHttpResponse":{"queryResult":{"responseMessages":[{"responseType":"r"}]}}})",
       false},
      {"faq: message without responseType",
       R"({"id":"1","type":"t","faqHttpResponse":{"queryResult":{"responseMessages":[{"source":"s"}]}}})",
       false},
      {"faq: second message failing",
       R"({"id":"1","type":"t","faqHttpResponse":{"queryResult":{"responseMessages":[)"
       R"({"responseType":"r","source":"s"},{"responseType":"r"}]}}})",
       false},
      {"metadata: media and url only", withMetadata(R"({"media":"m","url":"u"})"), true},
      {"metadata: without media", withMetadata(R"({"url":"u"})"), false},
      {"metadata: without url", withMetadata(R"({"media":"m"})"), false},
      {"metadata: GUI a number", withMetadata(R"({"media":"m","url":"u","GUI":1})"), false},
      {"metadata: gui in lower case", withMetadata(R"({"media":"m","url":"u","gui":1})"), true},
      {"not an object", R"(["id","type"])", false},
      {"a string", R"("{\"id\":\"1\",\"type\":\"t\"}")", false},
      {"malformed", R"({"id":"1","type":"t")", false},
      {"trailing garbage", R"({"id":"1","type":"t"} x)", false},
      {"empty text", "", false},
      {"invalid UTF-8 in a value", "{\"id\":\"\xFF\",\"type\":\"t\"}", false},
      {"invalid UTF-8 in an ignored key", "{\"id\":\"1\",\"type\":\"t\",\"\xC0\xAF\":1}", false},
      {"lone surrogate escape", R"({"id":"\ud800","type":"t"})", false},
  };
  for (const auto& c : cases) {
    const auto decoded = decodeMessage(c.text);
    EXPECT_EQ(decoded.hasValue(), c.decodes) << c.name << (decoded ? "" : ": " + decoded.error().description());
  }
}

// Absent and null optionals both decode to empty optionals, while true and an empty string are
// kept.
TEST(OrvWssResModel, AbsentAndNullOptionalsDecodeAsAbsent) {
  const auto bare = decodeMessage(R"({"id":"7","type":"first_frame"})");
  ASSERT_TRUE(bare.hasValue());
  EXPECT_EQ(bare->id, "7");
  EXPECT_EQ(bare->type, "first_frame");
  EXPECT_FALSE(bare->content.has_value());
  EXPECT_FALSE(bare->mock.has_value());
  EXPECT_FALSE(bare->channelDetailResponse.has_value());
  EXPECT_FALSE(bare->faqHttpResponse.has_value());

  const auto nulls = decodeMessage(
      R"({"id":"7","type":"t","content":null,"mock":null,"channelDetailResponse":null,"faqHttpResponse":null})");
  ASSERT_TRUE(nulls.hasValue());
  EXPECT_FALSE(nulls->content.has_value());
  EXPECT_FALSE(nulls->mock.has_value());
  EXPECT_FALSE(nulls->channelDetailResponse.has_value());
  EXPECT_FALSE(nulls->faqHttpResponse.has_value());

  const auto mocked = decodeMessage(R"({"id":"7","type":"t","mock":true,"content":""})");
  ASSERT_TRUE(mocked.hasValue());
  EXPECT_EQ(mocked->mock, true);
  EXPECT_EQ(mocked->content, "");
}

// The channel keys come in reverse order here, and empty token and owtStreamId values are kept.
TEST(OrvWssResModel, ChannelDetailsKeepEveryValueAsSent) {
  const auto message = decodeMessage(withChannel(
      R"({"virtualHumanId":"v","userId":"u","token":"","owtStreamId":"","cloudServiceType":"o",)"
      R"("channelId":"c","appId":"a"})"));
  ASSERT_TRUE(message.hasValue());
  ASSERT_TRUE(message->channelDetailResponse.has_value());
  const auto& channel = *message->channelDetailResponse;
  EXPECT_EQ(channel.appId, "a");
  EXPECT_EQ(channel.channelId, "c");
  EXPECT_EQ(channel.cloudServiceType, "o");
  EXPECT_EQ(channel.owtStreamId, "");
  EXPECT_EQ(channel.token, "");
  EXPECT_EQ(channel.userId, "u");
  EXPECT_EQ(channel.virtualHumanId, "v");
}

// For a missing key, path points at the key itself ($.id) while the description names the
// enclosing object ($). For a list element, path carries the index.
TEST(OrvWssResModel, FailureDescriptionNamesThePathWhatWasExpectedAndWhatWasFound) {
  const struct {
    const char* text;
    const char* path;
    const char* description;
  } cases[] = {
      {R"({"type":"t"})", "$.id", R"(at $: missing key "id" (expected a string))"},
      {R"({"id":1,"type":"t"})", "$.id", "at $.id: expected a string, found an integer"},
      {R"({"id":"1","type":"t","mock":"true"})", "$.mock", "at $.mock: expected true or false, found a string"},
      {R"({"id":"1","type":"t","channelDetailResponse":{}})", "$.channelDetailResponse.appId",
       R"(at $.channelDetailResponse: missing key "appId" (expected a string))"},
      {R"({"id":"1","type":"t","faqHttpResponse":{"queryResult":{"responseMessages":[{"responseType":"r","source":"s"},null]}}})",
       "$.faqHttpResponse.queryResult.responseMessages[1]",
       "at $.faqHttpResponse.queryResult.responseMessages[1]: expected an object (OrvResponseMessage), found null"},
      {"[]", "$", "at $: expected an object (OrvWssResModel), found an array"},
  };
  for (const auto& c : cases) {
    const auto decoded = decodeMessage(c.text);
    ASSERT_FALSE(decoded.hasValue()) << c.text;
    EXPECT_EQ(decoded.error().path(), c.path);
    EXPECT_EQ(decoded.error().description(), c.description);
  }
}

// The description begins with "invalid JSON text: " and names the bad byte as the four characters
// \xFF. The raw 0xFF byte never appears in it.
TEST(OrvWssResModel, MalformedTextIsDescribedWithoutPassingOnInvalidBytes) {
  const auto decoded = decodeMessage("{\"id\":\"1\",\"type\":\"t\xFF\"}");
  ASSERT_FALSE(decoded.hasValue());
  EXPECT_EQ(decoded.error().path(), "$");
  const std::string& description = decoded.error().description();
  EXPECT_EQ(description.rfind("invalid JSON text: ", 0), 0u) << description;
  EXPECT_NE(description.find("\\xFF"), std::string::npos) << description;
  EXPECT_EQ(description.find('\xFF'), std::string::npos);
}

// An absent content becomes an empty string in the talk record. An absent faqHttpResponse leaves
// its key out, and the keys print in the order id, content, type.
TEST(OrvWssResModel, TalkRecordOfABareMessageHasAnEmptyContentAndNoFaqKey) {
  const auto message = decodeMessage(R"({"id":"A1","type":"first_frame"})");
  ASSERT_TRUE(message.hasValue());
  const OrvTalkRes talk = message->getTalkRes();
  EXPECT_EQ(fieldsOf(talk).content, "");
  EXPECT_EQ(talk.toJSON(),
            "{\n"
            "  \"id\" : \"A1\",\n"
            "  \"content\" : \"\",\n"
            "  \"type\" : \"first_frame\"\n"
            "}");
}

// Only declared keys reach the talk record: unknown keys, extra, lowercase gui and the null status
// are dropped, and mock is not written. Metadata keys print as GUI, media, url, match. A payload
// of {} and a payload with null metadata both print as empty objects.
TEST(OrvWssResModel, TalkRecordCarriesTheFaqTreeAsDeclaredOnly) {
  const auto message = decodeMessage(R"({
    "faqHttpResponse": {"unknown": [1], "queryResult": {"responseMessages": [
      {"source": "faq", "responseType": "text", "extra": null,
       "payload": {"metadata": {"url": "https://a.b/c", "media": "m", "gui": "lower", "GUI": "g",
                                "status": null, "match": "x"}}},
      {"responseType": "r2", "source": "s2", "payload": {}},
      {"responseType": "r3", "source": "s3", "payload": {"metadata": null}}
    ]}},
    "type": "last_frame", "mock": false, "content": "你好/世界", "id": "m1", "more": {"a": 1}})");
  ASSERT_TRUE(message.hasValue()) << message.error().description();
  EXPECT_EQ(message->getTalkRes().toJSON(), R"({
  "id" : "m1",
  "content" : "你好\/世界",
  "faqHttpResponse" : {
    "queryResult" : {
      "responseMessages" : [
        {
          "payload" : {
            "metadata" : {
              "GUI" : "g",
              "media" : "m",
              "url" : "https:\/\/a.b\/c",
              "match" : "x"
            }
          },
          "responseType" : "text",
          "source" : "faq"
        },
        {
          "payload" : {

          },
          "responseType" : "r2",
          "source" : "s2"
        },
        {
          "payload" : {

          },
          "responseType" : "r3",
          "source" : "s3"
        }
      ]
    }
  },
  "type" : "last_frame"
})");
}

// Each empty FAQ level prints as an empty container at its own indent, and a null queryResult
// prints the same as absent.
TEST(OrvWssResModel, EmptyFaqLevelsReachTheTalkRecordAsEmptyContainers) {
  const struct {
    const char* faq;
    const char* written;
  } cases[] = {
      {"{}", "{\n\n  }"},
      {R"({"queryResult":{}})", "{\n    \"queryResult\" : {\n\n    }\n  }"},
      {R"({"queryResult":{"responseMessages":[]}})",
       "{\n    \"queryResult\" : {\n      \"responseMessages\" : [\n\n      ]\n    }\n  }"},
      {R"({"queryResult":null})", "{\n\n  }"},
  };
  for (const auto& c : cases) {
    const auto message =
        decodeMessage(std::string(R"({"id":"1","type":"first_frame","faqHttpResponse":)") + c.faq + "}");
    ASSERT_TRUE(message.hasValue()) << c.faq;
    // The expected text is built around the FAQ fragment, which sits at the faqHttpResponse
    // indent.
    EXPECT_EQ(message->getTalkRes().toJSON(), "{\n  \"id\" : \"1\",\n  \"content\" : \"\",\n  \"faqHttpResponse\" : " +
                                                  std::string(c.written) + ",\n  \"type\" : \"first_frame\"\n}")
        << c.faq;
  }
}

// The null status and the absent GUI are left out, so only media, url and match are written, in
// that order.
TEST(OrvWssResModel, MetadataWritesOnlyItsPresentFields) {
  const auto message = decodeMessage(withMetadata(R"({"status":null,"match":"best","url":"u","media":"m"})"));
  ASSERT_TRUE(message.hasValue());
  const auto& metadata =
      *message->faqHttpResponse->queryResult->responseMessages->at(0).payload->metadata;
  EXPECT_FALSE(metadata.status.has_value());
  EXPECT_FALSE(metadata.GUI.has_value());
  EXPECT_EQ(toJSONString(metadata), "{\n  \"media\" : \"m\",\n  \"url\" : \"u\",\n  \"match\" : \"best\"\n}");
}

// OrvTalkRes::fromJSON needs content, unlike OrvWssResModel, and its error is a plain string.
// Writing, reading and writing again must give the same text, and copy assignment keeps that text.
TEST(OrvTalkRes, PublicJsonTextRoundTrip) {
  const char* text = R"({"type":"first_frame","id":"x","content":"c","faqHttpResponse":{"queryResult":{}}})";
  const auto talk = OrvTalkRes::fromJSON(text);
  ASSERT_TRUE(talk.hasValue()) << talk.error();
  const auto written = talk->toJSON();
  ASSERT_TRUE(written.has_value());
  const auto again = OrvTalkRes::fromJSON(*written);
  ASSERT_TRUE(again.hasValue());
  EXPECT_EQ(again->toJSON(), written);

  OrvTalkRes copy = *talk;
  copy = *again;
  EXPECT_EQ(copy.toJSON(), written);

  const auto failed = OrvTalkRes::fromJSON(R"({"id":"x","type":"t"})");
  ASSERT_FALSE(failed.hasValue());
  EXPECT_EQ(failed.error(), R"(at $: missing key "content" (expected a string))");
}

// "\xC3" is a lead byte with no continuation byte. toJSON gives nullopt, while toJSONText reports
// the reason with path $.content.
TEST(OrvTalkRes, TextThatIsNotUtf8CannotBeWritten) {
  const OrvTalkRes talk = makeOrvTalkRes("1", "bad \xC3", std::nullopt, "first_frame");
  EXPECT_EQ(talk.toJSON(), std::nullopt);
  const auto text = toJSONText(talk);
  ASSERT_FALSE(text.hasValue());
  EXPECT_EQ(text.error(), "cannot write a text that is not valid UTF-8 at $.content");
}

// After one round trip the encoding is stable, since the second write equals the first.
TEST(OrvWssResModel, RoundTripThroughEncodeAndDecode) {
  const std::string text = std::string(R"({"id":"1","type":"x","content":"c","mock":true,)") + kChannel +
                           R"(,"faqHttpResponse":{"queryResult":{"responseMessages":[{"responseType":"r",)"
                           R"("source":"s","payload":{"metadata":{"media":"m","url":"u","GUI":"G"}}}]}}})";
  const auto first = decodeMessage(text);
  ASSERT_TRUE(first.hasValue());
  const auto written = toJSONText(*first);
  ASSERT_TRUE(written.hasValue());
  const auto second = decodeMessage(*written);
  ASSERT_TRUE(second.hasValue());
  EXPECT_EQ(toJSONText(*second).value(), *written);
  // Same members as sent (order aside), since every key of the text is declared.
  EXPECT_EQ(nlohmann::json::parse(encodeJSON(*first).dump()), nlohmann::json::parse(text));
}

}  // namespace
}  // namespace tzsdk
