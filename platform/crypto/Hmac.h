#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tzsdk::crypto {

// Keyed message authentication codes.
class Hmac {
 public:
  Hmac() = delete;

  // HMAC-SHA1 of `message` under `key`: 20 raw bytes; absent only when the digest fails.
  static std::optional<std::string> sha1(std::string_view key, std::string_view message);
};

}  // namespace tzsdk::crypto
