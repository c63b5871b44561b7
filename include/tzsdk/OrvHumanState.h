#pragma once

#include <cstdint>
#include <optional>

namespace tzsdk {

// The figure's state as derived from the session state.
enum class OrvHumanState : std::int64_t {
  talking = 0,
  idle = 1,
  offline = 2,
  loading = 3,
};

constexpr std::optional<OrvHumanState> OrvHumanStateFromRawValue(std::int64_t raw) {
  if (raw < 0 || raw > 3) return std::nullopt;
  return static_cast<OrvHumanState>(raw);
}

constexpr std::int64_t rawValue(OrvHumanState state) { return static_cast<std::int64_t>(state); }

}  // namespace tzsdk
