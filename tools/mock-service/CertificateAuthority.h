#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/Expected.h"

namespace tzsdk::mock {

// A throw-away certificate authority made at start (P-256 keys): it issues the local service's
// server certificate, and its own certificate is what a client adds to its trust anchors.
class CertificateAuthority {
 public:
  struct Identity {
    std::string certificatePem;
    std::string privateKeyPem;
  };

  static Expected<CertificateAuthority> create(const std::string& commonName);

  CertificateAuthority(CertificateAuthority&&) noexcept;
  CertificateAuthority& operator=(CertificateAuthority&&) noexcept;
  ~CertificateAuthority();

  const std::string& certificatePem() const { return certificatePem_; }

  // A server certificate for the given names and IP addresses, valid from an hour ago for 30 days.
  Expected<Identity> issueServerCertificate(const std::vector<std::string>& dnsNames,
                                            const std::vector<std::string>& ipAddresses) const;

 private:
  struct Keys;
  CertificateAuthority(std::unique_ptr<Keys> keys, std::string certificatePem);

  std::unique_ptr<Keys> keys_;
  std::string certificatePem_;
};

}  // namespace tzsdk::mock
