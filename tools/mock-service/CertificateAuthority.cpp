/*
 * Uses OpenSSL to build a self-signed P-256 certificate authority and to issue server certificates
 * signed by it. create makes the CA key and certificate, marks the certificate as a CA, self-signs
 * it, and keeps key and certificate in a Keys struct behind a pointer together with the
 * certificate's PEM text. issueServerCertificate makes a fresh key on each call, names the CA as
 * issuer, lists the DNS names and IP addresses as subject alternative names and signs with the CA
 * key. The helpers own OpenSSL objects through unique_ptr deleters and turn certificates and keys
 * into PEM strings.
 */
#include "tools/mock-service/CertificateAuthority.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace tzsdk::mock {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

// EVP_EC_gen returns null on failure, which gives an empty KeyPtr that every caller checks.
KeyPtr newKey() { return KeyPtr(EVP_EC_gen("P-256")); }

bool setRandomSerial(X509* cert) {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
  // With the top bit of the first big-endian byte cleared, the 16 random bytes give a serial below
  // 2^127.
  bytes[0] &= 0x7F;  // positive
  BIGNUM* number = BN_bin2bn(bytes, sizeof bytes, nullptr);
  if (number == nullptr) return false;
  const bool ok = BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert)) != nullptr;
  BN_free(number);
  return ok;
}

bool addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The context names the issuer and subject so that "hash" and "keyid" values can read the keys
  // they derive from. For the CA, issuer and subject are the same certificate.
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  if (extension == nullptr) return false;
  const bool ok = X509_add_ext(cert, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return ok;
}

CertPtr newCertificate(EVP_PKEY* subjectKey, const std::string& commonName, long validSeconds) {
  CertPtr cert(X509_new());
  // Version value 2 means X.509 v3, which the extensions added later require.
  if (!cert || X509_set_version(cert.get(), 2) != 1 || !setRandomSerial(cert.get())) return nullptr;
  // notBefore is set 3600 seconds back, so a client whose clock runs up to an hour behind already
  // sees the certificate as valid.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), validSeconds);
  X509_NAME* name = X509_get_subject_name(cert.get());
  // Only the subject name is filled in here, with an O and a CN. The caller sets the issuer name
  // afterwards.
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("TZSDK mock service"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  if (X509_set_pubkey(cert.get(), subjectKey) != 1) return nullptr;
  return cert;
}

std::string pemOf(X509* cert) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  // An empty string stands for failure, both when the memory BIO cannot be made and when the write
  // fails.
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return {};
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string pemOf(EVP_PKEY* key) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  // The private key is written in PEM form with no cipher and no passphrase.
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return {};
  }
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

// 30 × 24 × 3600 = 2,592,000 seconds. The CA certificate lasts ten of these (300 days) and each
// server certificate lasts one.
constexpr long kThirtyDays = 30L * 24 * 3600;

}  // namespace

// Holds the CA's private key and self-signed certificate. It is defined only here, which keeps
// OpenSSL types out of the header; for the same reason the move members and destructor are
// defaulted in this file.
struct CertificateAuthority::Keys {
  KeyPtr key;
  CertPtr certificate;
};

CertificateAuthority::CertificateAuthority(std::unique_ptr<Keys> keys, std::string certificatePem)
    : keys_(std::move(keys)), certificatePem_(std::move(certificatePem)) {}
CertificateAuthority::CertificateAuthority(CertificateAuthority&&) noexcept = default;
CertificateAuthority& CertificateAuthority::operator=(CertificateAuthority&&) noexcept = default;
CertificateAuthority::~CertificateAuthority() = default;

Expected<CertificateAuthority> CertificateAuthority::create(const std::string& commonName) {
  auto keys = std::make_unique<Keys>();
  keys->key = newKey();
  if (!keys->key) return unexpected(std::string("cannot make the CA key"));
  keys->certificate = newCertificate(keys->key.get(), commonName, 10 * kThirtyDays);
  if (!keys->certificate) return unexpected(std::string("cannot make the CA certificate"));
  X509* cert = keys->certificate.get();
  // The certificate is self-signed: its issuer name is its own subject name, and the signature
  // below uses the CA's own key.
  X509_set_issuer_name(cert, X509_get_subject_name(cert));
  // All extensions are added before signing, because the signature covers them. A failure at any
  // step returns the same error.
  if (!addExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE") ||
      !addExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !addExtension(cert, cert, NID_subject_key_identifier, "hash") ||
      X509_sign(cert, keys->key.get(), EVP_sha256()) == 0) {
    return unexpected(std::string("cannot sign the CA certificate"));
  }
  auto pem = pemOf(cert);
  return CertificateAuthority(std::move(keys), std::move(pem));
}

Expected<CertificateAuthority::Identity> CertificateAuthority::issueServerCertificate(
    const std::vector<std::string>& dnsNames, const std::vector<std::string>& ipAddresses) const {
  KeyPtr key = newKey();
  if (!key) return unexpected(std::string("cannot make the server key"));
  // The common name is the first DNS name, or the first IP address when no DNS name is given.
  const std::string commonName = !dnsNames.empty() ? dnsNames.front() : ipAddresses.front();
  CertPtr cert = newCertificate(key.get(), commonName, kThirtyDays);
  if (!cert) return unexpected(std::string("cannot make the server certificate"));
  // The issuer name is copied from the CA certificate's subject, which lets a client chain this
  // certificate to the CA.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(keys_->certificate.get()));
  std::string alternativeNames;
  const auto add = [&](std::string_view kind, const std::string& value) {
    if (!alternativeNames.empty()) alternativeNames.append(",");
    alternativeNames.append(kind).append(value);
  };
  for (const auto& name : dnsNames) add("DNS:", name);
  for (const auto& ip : ipAddresses) add("IP:", ip);
  X509* issuer = keys_->certificate.get();
  // The issuer in the context is the CA certificate, so "keyid" copies the CA's subject key
  // identifier into the authority key identifier.
  if (!addExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE") ||
      !addExtension(cert.get(), issuer, NID_key_usage, "critical,digitalSignature") ||
      !addExtension(cert.get(), issuer, NID_ext_key_usage, "serverAuth") ||
      !addExtension(cert.get(), issuer, NID_subject_alt_name, alternativeNames) ||
      !addExtension(cert.get(), issuer, NID_authority_key_identifier, "keyid") ||
      X509_sign(cert.get(), keys_->key.get(), EVP_sha256()) == 0) {
    return unexpected(std::string("cannot sign the server certificate"));
  }
  // The PEM helpers return empty strings on failure, and these are placed into the Identity as
  // they are.
  return Identity{pemOf(cert.get()), pemOf(key.get())};
}

}  // namespace tzsdk::mock
