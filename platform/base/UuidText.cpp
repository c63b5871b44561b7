#include "platform/base/UuidText.h"

#include <random>

#include "platform/crypto/SecureRandom.h"

namespace tzsdk {

std::string UuidText::random(Case letters) {
  Bytes bytes{};
  if (!crypto::SecureRandom::fill(bytes)) {
    std::random_device device;
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(device());
  }
  return format(bytes, letters);
}

std::string UuidText::format(Bytes bytes, Case letters) {
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  const char* hex = letters == Case::upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += hex[bytes[i] >> 4];
    text += hex[bytes[i] & 0x0F];
  }
  return text;
}

}  // namespace tzsdk
