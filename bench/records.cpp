// Decoding and writing the records on the hot paths: one chat-channel frame with a FAQ tree
// to its talk record's JSON text, a resource-list reply, and the heartbeat's wire text.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "src/extension/EncodableExtension.h"
#include "src/http/model/OrvBaseResponse.h"
#include "src/http/model/OrvResource.h"
#include "src/http/model/OrvSendMessageModel.h"
#include "src/http/model/OrvWssResModel.h"
#include "src/http/model/RecordCodec.h"

namespace tzsdk {
namespace {

// A "first_frame" chat message whose FAQ tree holds two response messages, one text and one image,
// the second with fewer metadata fields.
const std::string kTalkFrame =
    R"({"id":"m1","type":"first_frame","content":"你好，欢迎来到展厅。/ Welcome to the hall.","mock":false,)"
    R"("faqHttpResponse":{"queryResult":{"responseMessages":[)"
    R"({"source":"faq","responseType":"text","payload":{"metadata":{"status":"ok","GUI":"g","media":"m","url":"https://a.b/c.mp4","match":"x"}}},)"
    R"({"source":"faq","responseType":"image","payload":{"metadata":{"media":"m2","url":"https://a.b/d.png"}}}]}}})";

// The comma goes before every entry but the first. For a count of 2 the data array is resource-0
// then resource-1, with no trailing comma.
std::string resourceReply(int count) {
  std::string text = R"({"code":200,"message":"ok","data":[)";
  for (int i = 0; i < count; ++i) {
    if (i) text += ',';
    text += R"({"resourceId":"resource-)" + std::to_string(i) + R"(","companyId":"company","status":1})";
  }
  return text + "]}";
}

// Each iteration decodes the whole frame and writes its talk record back to JSON text. The bytes
// counted are the input frame's.
void DecodeTalkFrameToJsonText(benchmark::State& state) {
  for (auto _ : state) {
    auto message = decodeJSONText<OrvWssResModel>(kTalkFrame);
    auto text = message->getTalkRes().toJSON();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTalkFrame.size()));
}
BENCHMARK(DecodeTalkFrameToJsonText);

void DecodeResourceListReply(benchmark::State& state) {
  const std::string body = resourceReply(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto reply = decodeJSONText<OrvBaseResponse<std::vector<OrvResource>>>(body);
    benchmark::DoNotOptimize(reply);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
// Ten and a thousand entries show how decoding scales with the list's length.
BENCHMARK(DecodeResourceListReply)->Arg(10)->Arg(1000);

// Only encoding is timed; the model is built once, outside the loop.
void WriteHeartbeat(benchmark::State& state) {
  const OrvSendMessageModel heartbeat{"", "heartbeat", "heartbeat"};
  for (auto _ : state) {
    auto text = toJSONString(heartbeat);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(WriteHeartbeat);

}  // namespace
}  // namespace tzsdk
