// Decoding of one chat-channel frame, and the talk record the facade derives from it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <tzsdk/OrvTalkRes.h>

#include "fuzz/RoundTrip.h"
#include "src/http/model/OrvWssResModel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tzsdk;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Frames that do not decode are dropped without a check.
  const auto message = decodeJSONText<OrvWssResModel>(text);
  if (!message) return 0;
  fuzz::checkRoundTrip(*message);

  // The derived record must write, read back and write the same text again.
  const OrvTalkRes talk = message->getTalkRes();
  const auto written = talk.toJSON();
  if (!written) fuzz::fail("a talk record does not write", text);
  const auto back = OrvTalkRes::fromJSON(*written);
  if (!back) fuzz::fail("a talk record's text does not decode", back.error());
  // Texts are compared because OrvTalkRes declares no equality operator.
  if (back->toJSON() != written) fuzz::fail("a talk record changed on a round trip", *written);
  return 0;
}
