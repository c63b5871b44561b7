#pragma once

#include <cstdint>
#include <optional>

namespace tzsdk {

// The session state of the facade.
enum class OrvTzSdkState : std::int64_t {
  none = 0,          // not initialised (initial; set again by destory)
  inited = 1,        // initialised, no chat channel
  wssConnected = 2,  // chat channel open, no media
  rtcStarting = 3,   // media being opened
  rtcShowing = 4,    // the virtual human's stream is shown, the virtual human is silent
  talking = 5,       // the virtual human is speaking
};

constexpr std::optional<OrvTzSdkState> OrvTzSdkStateFromRawValue(std::int64_t raw) {
  if (raw < 0 || raw > 5) return std::nullopt;
  return static_cast<OrvTzSdkState>(raw);
}

constexpr std::int64_t rawValue(OrvTzSdkState state) { return static_cast<std::int64_t>(state); }

}  // namespace tzsdk
