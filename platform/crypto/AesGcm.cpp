#include "platform/crypto/AesGcm.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace tzsdk::crypto {
namespace {

struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }
const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

std::optional<std::string> AesGcm::seal(std::string_view key, std::string_view plaintext) {
  if (key.size() != kKeySize) return std::nullopt;
  std::string out(kNonceSize + plaintext.size() + kTagSize, '\0');
  if (RAND_bytes(bytes(out), kNonceSize) != 1) return std::nullopt;

  CipherContext ctx(EVP_CIPHER_CTX_new());
  int length = 0;
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, bytes(key), bytes(out)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), bytes(out) + kNonceSize, &length, bytes(plaintext),
                        static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), bytes(out) + kNonceSize + length, &length) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                          bytes(out) + kNonceSize + plaintext.size()) != 1) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> AesGcm::open(std::string_view key, std::string_view combined) {
  if (key.size() != kKeySize || combined.size() < kNonceSize + kTagSize) return std::nullopt;
  const std::size_t cipherSize = combined.size() - kNonceSize - kTagSize;
  std::string tag(combined.substr(kNonceSize + cipherSize));
  std::string plain(cipherSize, '\0');

  CipherContext ctx(EVP_CIPHER_CTX_new());
  int length = 0;
  if (!ctx ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, bytes(key), bytes(combined)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), bytes(plain), &length, bytes(combined) + kNonceSize,
                        static_cast<int>(cipherSize)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, bytes(tag)) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + length, &length) != 1) {
    return std::nullopt;
  }
  return plain;
}

}  // namespace tzsdk::crypto
