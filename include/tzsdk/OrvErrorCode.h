#pragma once

#include <cstdint>
#include <optional>

namespace tzsdk {

// What failed; raw values are the case's position plus one.
enum class OrvErrorCode : std::int64_t {
  init = 1,         // declared, never raised
  state = 2,        // the operation is not allowed in the current session state
  rtcShow = 3,      // resource list, session creation or media configuration failed
  rtcJoin = 4,      // the media back end failed to join
  rtc_session = 5,  // the media back end reported a session error
  wssConnect = 6,   // the chat channel failed; the message is the server's description
  faq = 7,          // a FAQ question failed or brought no answer
};

// The case whose raw value is `raw`, for 1 to 7; absent for every other integer.
constexpr std::optional<OrvErrorCode> OrvErrorCodeFromRawValue(std::int64_t raw) {
  if (raw < 1 || raw > 7) return std::nullopt;
  return static_cast<OrvErrorCode>(raw);
}

constexpr std::int64_t rawValue(OrvErrorCode code) { return static_cast<std::int64_t>(code); }

}  // namespace tzsdk
