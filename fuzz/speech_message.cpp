// Decoding of one text message of the speech service, and what the recogniser makes of it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/RoundTrip.h"
#include "platform/speech/SentenceTracker.h"
#include "platform/speech/SpeechServiceMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tzsdk::speech;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto message = SpeechServiceMessage::decode(text);
  if (!message) {
    if (message.error().empty()) tzsdk::fuzz::fail("a refusal without a reason", text);
    return 0;
  }
  if (message->result) {
    if (message->result->sliceType < 0 || message->result->sliceType > 2) {
      tzsdk::fuzz::fail("a slice type out of range decoded", text);
    }
    SentenceTracker tracker;
    const auto first = tracker.accept(*message->result);
    if (!first) tzsdk::fuzz::fail("the first result of a stream was dropped", text);
    // The same final text twice is one segment.
    if (message->result->isFinal() && tracker.accept(*message->result)) {
      tzsdk::fuzz::fail("a sentence ended twice", text);
    }
  }
  return 0;
}
