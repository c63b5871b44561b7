#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tzsdk::crypto {

class SecureRandom {
 public:
  // Fills `out` from the system's cryptographic generator; false when it cannot.
  static bool fill(std::span<std::uint8_t> out);
};

}  // namespace tzsdk::crypto
