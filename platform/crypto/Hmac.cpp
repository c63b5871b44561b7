#include "platform/crypto/Hmac.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <memory>

namespace tzsdk::crypto {
namespace {

struct MacDeleter {
  void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
};
struct MacContextDeleter {
  void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};

const unsigned char* bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

std::optional<std::string> Hmac::sha1(std::string_view key, std::string_view message) {
  const std::unique_ptr<EVP_MAC, MacDeleter> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
  if (!mac) return std::nullopt;
  const std::unique_ptr<EVP_MAC_CTX, MacContextDeleter> context(EVP_MAC_CTX_new(mac.get()));
  if (!context) return std::nullopt;
  char digest[] = "SHA1";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_end(),
  };
  // An empty key is still a key: OpenSSL wants a non-null pointer for it.
  static const unsigned char kNoKey = 0;
  if (EVP_MAC_init(context.get(), key.empty() ? &kNoKey : bytes(key), key.size(), params) != 1 ||
      EVP_MAC_update(context.get(), bytes(message), message.size()) != 1) {
    return std::nullopt;
  }
  std::string out(EVP_MAX_MD_SIZE, '\0');
  std::size_t written = 0;
  if (EVP_MAC_final(context.get(), reinterpret_cast<unsigned char*>(out.data()), &written, out.size()) != 1) {
    return std::nullopt;
  }
  out.resize(written);
  return out;
}

}  // namespace tzsdk::crypto
