#include "platform/webrtc/detail/CertificateFingerprint.h"

#include <cctype>
#include <memory>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace tzsdk::webrtc::detail {
namespace {

struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Deleter {
  void operator()(X509* certificate) const { X509_free(certificate); }
};

const EVP_MD* digestNamed(std::string_view sdpName) {
  if (sdpName == "sha-1") return EVP_sha1();
  if (sdpName == "sha-224") return EVP_sha224();
  if (sdpName == "sha-256") return EVP_sha256();
  if (sdpName == "sha-384") return EVP_sha384();
  if (sdpName == "sha-512") return EVP_sha512();
  return nullptr;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::optional<std::string> fingerprintLike(std::string_view announced, std::string_view pem) {
  const std::string hash = lowered(announced.substr(0, announced.find(' ')));
  const EVP_MD* digest = digestNamed(hash);
  if (!digest || pem.empty()) return std::nullopt;
  const std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return std::nullopt;
  const std::unique_ptr<X509, X509Deleter> certificate(
      PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (!certificate) return std::nullopt;
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(certificate.get(), digest, bytes, &length) != 1) return std::nullopt;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = hash + " ";
  for (unsigned int i = 0; i < length; ++i) {
    if (i > 0) out += ':';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0xF];
  }
  return out;
}

bool fingerprintMatches(std::string_view announced, std::string_view pem) {
  const auto actual = fingerprintLike(announced, pem);
  return actual && lowered(*actual) == lowered(announced);
}

}  // namespace tzsdk::webrtc::detail
