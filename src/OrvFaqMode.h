#pragma once

#include <cstdint>
#include <optional>

namespace tzsdk {

// The "mode" sent with every FAQ question. The application reaches it only as the integer of
// the C API's changeModeWithMode, stored as given.
enum class OrvFaqMode : std::int64_t {
  normal = 0,
  alternate = 1,
};

constexpr std::optional<OrvFaqMode> OrvFaqModeFromRawValue(std::int64_t raw) {
  if (raw < 0 || raw > 1) return std::nullopt;
  return static_cast<OrvFaqMode>(raw);
}

}  // namespace tzsdk
