#include "platform/speech/SpeechServiceMessage.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace tzsdk::speech {
namespace {

using nlohmann::json;

// "\"key\" what", built by appending (GCC 12 misreads the usual operator+ chain here).
std::string problem(const char* key, const char* what) {
  std::string text = "\"";
  text += key;
  text += "\" ";
  text += what;
  return text;
}

// Absent, null or an integer; anything else fails.
Expected<std::optional<std::int64_t>> optionalInteger(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::int64_t>{};
  if (it->is_number_integer()) {
    if (it->is_number_unsigned() &&
        it->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return unexpected(problem(key, "is out of range"));
    }
    return std::optional<std::int64_t>(it->get<std::int64_t>());
  }
  return unexpected(problem(key, "is not an integer"));
}

Expected<std::optional<std::string>> optionalString(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (it->is_string()) return std::optional<std::string>(it->get<std::string>());
  return unexpected(problem(key, "is not a text"));
}

Expected<SpeechServiceMessage::Result> decodeResult(const json& object) {
  if (!object.is_object()) return unexpected(std::string("\"result\" is not an object"));
  const auto slice = optionalInteger(object, "slice_type");
  if (!slice) return unexpected(slice.error());
  if (!*slice || **slice < 0 || **slice > 2)
    return unexpected(std::string("\"slice_type\" is not 0, 1 or 2"));
  const auto index = optionalInteger(object, "index");
  if (!index) return unexpected(index.error());
  const auto text = optionalString(object, "voice_text_str");
  if (!text) return unexpected(text.error());
  return SpeechServiceMessage::Result{**slice, index->value_or(0), text->value_or("")};
}

}  // namespace

Expected<SpeechServiceMessage> SpeechServiceMessage::decode(std::string_view text) {
  const auto parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return unexpected(std::string("not a JSON object"));

  SpeechServiceMessage message;
  const auto code = optionalInteger(parsed, "code");
  if (!code) return unexpected(code.error());
  if (!*code) return unexpected(std::string("\"code\" is missing"));
  message.code = **code;
  const auto description = optionalString(parsed, "message");
  if (!description) return unexpected(description.error());
  message.message = description->value_or("");
  const auto voiceId = optionalString(parsed, "voice_id");
  if (!voiceId) return unexpected(voiceId.error());
  message.voiceId = voiceId->value_or("");
  if (const auto it = parsed.find("result"); it != parsed.end() && !it->is_null()) {
    auto result = decodeResult(*it);
    if (!result) return unexpected(result.error());
    message.result = std::move(*result);
  }
  const auto final = optionalInteger(parsed, "final");
  if (!final) return unexpected(final.error());
  message.final = final->value_or(0) == 1;
  return message;
}

}  // namespace tzsdk::speech
