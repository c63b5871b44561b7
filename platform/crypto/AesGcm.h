#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tzsdk::crypto {

// AES-128-GCM in the combined form: 12-byte nonce, ciphertext, 16-byte tag. No associated data.
class AesGcm {
 public:
  static constexpr std::size_t kKeySize = 16;
  static constexpr std::size_t kNonceSize = 12;
  static constexpr std::size_t kTagSize = 16;

  // Seals with a fresh random nonce. Absent when the key is not 16 bytes or the cipher fails.
  static std::optional<std::string> seal(std::string_view key, std::string_view plaintext);
  // Absent when the input is too short or does not authenticate under the key.
  static std::optional<std::string> open(std::string_view key, std::string_view combined);
};

}  // namespace tzsdk::crypto
