#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tzsdk {

// The standard 36-character text of a random (version 4, RFC 4122 variant) UUID,
// e.g. "0F8FAD5B-D9CB-469F-A165-70867728950E". The library's message ids use upper case, the
// speech service's voice ids lower case.
class UuidText {
 public:
  enum class Case { upper, lower };
  using Bytes = std::array<std::uint8_t, 16>;

  UuidText() = delete;

  // A fresh one, from the system's cryptographic generator (std::random_device when it is out
  // of service: the id must still be unique, not secret).
  static std::string random(Case letters);
  // The text of `bytes`, with the version and variant bits set over theirs.
  static std::string format(Bytes bytes, Case letters);
};

}  // namespace tzsdk
