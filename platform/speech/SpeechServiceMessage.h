#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Expected.h"

namespace tzsdk::speech {

// One text message of the real-time speech-recognition service: the answer to the handshake,
// a recognition result, the final message, or an error (a non-zero code).
//
//   {"code":0,"message":"success","voice_id":"…","message_id":"…",
//    "result":{"slice_type":1,"index":0,"voice_text_str":"你好", …},"final":0}
struct SpeechServiceMessage {
  struct Result {
    // 0: a sentence began; 1: its text so far, which may still change; 2: its final text.
    std::int64_t sliceType = 0;
    std::int64_t index = 0;  // of the sentence in the stream, from 0
    std::string text;        // voice_text_str

    bool isFinal() const { return sliceType == 2; }
    bool operator==(const Result&) const = default;
  };

  std::int64_t code = 0;
  std::string message;
  std::string voiceId;
  std::optional<Result> result;
  bool final = false;  // the service has recognised everything it will

  bool isError() const { return code != 0; }
  bool operator==(const SpeechServiceMessage&) const = default;

  // "code" is required and an integer. "message", "voice_id" (strings), "result" (an object
  // with integer "slice_type" 0 to 2 and "index" and string "voice_text_str") and "final" (an
  // integer) may be absent or null; present with another type, the message is not readable.
  // Other keys are ignored.
  static Expected<SpeechServiceMessage> decode(std::string_view text);
};

}  // namespace tzsdk::speech
