#include "platform/crypto/SecureRandom.h"

#include <openssl/rand.h>

namespace tzsdk::crypto {

bool SecureRandom::fill(std::span<std::uint8_t> out) {
  return out.empty() || RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

}  // namespace tzsdk::crypto
