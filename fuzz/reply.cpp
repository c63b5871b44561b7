// Decoding of one HTTPS reply body as the envelope of every endpoint's payload.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <tzsdk/OrvProjectInfo.h>

#include "fuzz/RoundTrip.h"
#include "src/http/model/OrvAskFAQ.h"
#include "src/http/model/OrvBaseResponse.h"
#include "src/http/model/OrvProjectInfoFields.h"
#include "src/http/model/OrvResource.h"
#include "src/http/model/OrvRtcConfig.h"
#include "src/http/model/OrvSessionErrorModel.h"
#include "src/http/model/OrvSessionModel.h"

// Tries every input as each of the six envelope types in turn. Each decode is independent, so text
// that fails as one type is still tried as the others. The target always returns 0, so no input is
// rejected from the corpus.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tzsdk;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  fuzz::decodeAndCheck<OrvBaseResponse<std::vector<OrvResource>>>(text);
  fuzz::decodeAndCheck<OrvBaseResponse<OrvSessionModel>>(text);
  fuzz::decodeAndCheck<OrvBaseResponse<OrvSessionErrorModel>>(text);
  fuzz::decodeAndCheck<OrvBaseResponse<OrvAskFAQ>>(text);
  fuzz::decodeAndCheck<OrvBaseResponse<OrvRtcConfig>>(text);
  fuzz::decodeAndCheck<OrvBaseResponse<OrvProjectInfo>>(text);

  // The public entry point of the project information, on the payload alone.
  const auto info = OrvProjectInfo::fromJSON(text);
  // A decoded value must write, decode back to an equal value and keep the same hash.
  if (info) {
    const auto written = info->toJSON();
    if (!written) fuzz::fail("project information does not write", text);
    const auto back = OrvProjectInfo::fromJSON(*written);
    if (!back || !(*back == *info) || back->hashValue() != info->hashValue()) {
      fuzz::fail("project information changed on a round trip", *written);
    }
  }
  return 0;
}
