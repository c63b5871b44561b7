#include <gtest/gtest.h>

#include "platform/speech/SentenceTracker.h"
#include "platform/speech/SpeechServiceMessage.h"

namespace tzsdk::speech {
namespace {

using Result = SpeechServiceMessage::Result;

SpeechServiceMessage withResult(Result result) {
  SpeechServiceMessage m;
  m.message = "success";
  m.voiceId = "v";
  m.result = std::move(result);
  return m;
}

TEST(SpeechServiceMessage, DecodesWhatTheServiceSendsAndRefusesTheRest) {
  const struct {
    const char* name;
    std::string text;
    std::optional<SpeechServiceMessage> decoded;  // nullopt: not readable
  } cases[] = {
      {"handshake answer", R"({"code":0,"message":"success","voice_id":"v"})",
       SpeechServiceMessage{0, "success", "v", std::nullopt, false}},
      {"partial result",
       R"({"code":0,"message":"success","voice_id":"v","message_id":"v_1","result":{"slice_type":1,"index":2,)"
       R"("start_time":0,"end_time":640,"voice_text_str":"你好","word_size":0,"word_list":[]},"final":0})",
       withResult({1, 2, "你好"})},
      {"final text of a sentence",
       R"({"code":0,"message":"success","voice_id":"v","result":{"slice_type":2,"index":0,"voice_text_str":"好。"}})",
       withResult({2, 0, "好。"})},
      {"final message", R"({"code":0,"message":"success","voice_id":"v","final":1})",
       SpeechServiceMessage{0, "success", "v", std::nullopt, true}},
      {"error", R"({"code":4002,"message":"鉴权失败","voice_id":"v"})",
       SpeechServiceMessage{4002, "鉴权失败", "v", std::nullopt, false}},
      {"nulls and missing optional keys", R"({"code":0,"message":null,"result":null,"final":null})",
       SpeechServiceMessage{0, "", "", std::nullopt, false}},
      {"empty text of slice 0", R"({"code":0,"result":{"slice_type":0,"index":0,"voice_text_str":""}})",
       SpeechServiceMessage{0, "", "", Result{0, 0, ""}, false}},
      {"unknown keys are ignored", R"({"code":0,"extra":[1,2],"result":{"slice_type":1,"x":{}}})",
       SpeechServiceMessage{0, "", "", Result{1, 0, ""}, false}},
      {"code missing", R"({"message":"success"})", std::nullopt},
      {"code as text", R"({"code":"0"})", std::nullopt},
      {"code fractional", R"({"code":0.5})", std::nullopt},
      {"code too large", R"({"code":18446744073709551615})", std::nullopt},
      {"message not a text", R"({"code":0,"message":1})", std::nullopt},
      {"result not an object", R"({"code":0,"result":"text"})", std::nullopt},
      {"slice type missing", R"({"code":0,"result":{"index":0}})", std::nullopt},
      {"slice type out of range", R"({"code":0,"result":{"slice_type":3}})", std::nullopt},
      {"text not a text", R"({"code":0,"result":{"slice_type":1,"voice_text_str":5}})", std::nullopt},
      {"final not an integer", R"({"code":0,"final":true})", std::nullopt},
      {"not JSON", "{\"code\":0", std::nullopt},
      {"not an object", "[0]", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = SpeechServiceMessage::decode(c.text);
    ASSERT_EQ(decoded.hasValue(), c.decoded.has_value()) << (decoded ? "" : decoded.error());
    if (c.decoded) {
      EXPECT_EQ(*decoded, *c.decoded);
    }
  }
}

TEST(SentenceTracker, ReportsPartialsAndOneSegmentPerSentence) {
  using Kind = SentenceTracker::Report::Kind;
  using Report = SentenceTracker::Report;
  const struct {
    const char* name;
    std::vector<Result> results;
    std::vector<std::optional<Report>> reports;
  } cases[] = {
      {"0, 1, 2",
       {{0, 0, "你"}, {1, 0, "你好"}, {2, 0, "你好。"}},
       {Report{Kind::partial, "你"}, Report{Kind::partial, "你好"}, Report{Kind::segment, "你好。"}}},
      {"0, 2", {{0, 0, ""}, {2, 0, "好"}}, {Report{Kind::partial, ""}, Report{Kind::segment, "好"}}},
      {"2 alone", {{2, 0, "好"}}, {Report{Kind::segment, "好"}}},
      {"a new index begins a sentence without slice 0",
       {{1, 0, "a"}, {2, 0, "ab"}, {1, 1, "c"}, {2, 1, "cd"}},
       {Report{Kind::partial, "a"}, Report{Kind::segment, "ab"}, Report{Kind::partial, "c"},
        Report{Kind::segment, "cd"}}},
      {"a sentence left unfinished by a new one",
       {{1, 0, "a"}, {1, 1, "b"}, {2, 1, "bc"}},
       {Report{Kind::partial, "a"}, Report{Kind::partial, "b"}, Report{Kind::segment, "bc"}}},
      {"late results of a finished or earlier sentence",
       {{2, 1, "b"}, {1, 1, "x"}, {2, 1, "b"}, {1, 0, "y"}},
       {Report{Kind::segment, "b"}, std::nullopt, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SentenceTracker tracker;
    std::vector<std::optional<Report>> reports;
    for (const auto& result : c.results) reports.push_back(tracker.accept(result));
    EXPECT_EQ(reports, c.reports);
  }
}

}  // namespace
}  // namespace tzsdk::speech
