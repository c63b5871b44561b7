// The DTLS fingerprint check against certificates whose fingerprints OpenSSL's command line
// tool computed.
#include <gtest/gtest.h>

#include "platform/webrtc/detail/CertificateFingerprint.h"

namespace tzsdk {
namespace {

using webrtc::detail::fingerprintLike;
using webrtc::detail::fingerprintMatches;

// `openssl req -x509 -newkey rsa:1024 -subj /CN=tzsdk-test`, and its fingerprints from
// `openssl x509 -fingerprint -sha256` and `-sha1`.
const char* const kCertificate =
    "-----BEGIN CERTIFICATE-----\n"
    "MIICBjCCAW+gAwIBAgIUT2ZsHiOHmpNSxGLaMIpt/cyQc7QwDQYJKoZIhvcNAQEL\n"
    "BQAwFTETMBEGA1UEAwwKdHpzZGstdGVzdDAeFw0yNjEyMTQxMjMwMjNaFw0yNjEy\n"
    "MTUxMjMwMjNaMBUxEzARBgNVBAMMCnR6c2RrLXRlc3QwgZ8wDQYJKoZIhvcNAQEB\n"
    "BQADgY0AMIGJAoGBAJpBN2zYp4fiEYQCiWxzj4N63bu6CtJVG1ivkhokK7/ej/SC\n"
    "uFoW1wuCejb/irWO9iK7/wwBM9LfFy164JCGg4gWxP1HrIQ7O5CdXq1UExBMpO7m\n"
    "G8CEvUACGQ/KSecEWorHhGVd09Zzxm2aIRAbyKGa4QQVD1ILMkoag898Thv9AgMB\n"
    "AAGjUzBRMB0GA1UdDgQWBBTjrEDtimlkA6BQytdTUrGeKny55jAfBgNVHSMEGDAW\n"
    "gBTjrEDtimlkA6BQytdTUrGeKny55jAPBgNVHRMBAf8EBTADAQH/MA0GCSqGSIb3\n"
    "DQEBCwUAA4GBADX/FS4vTevIEPktYXRhyAcowTeJsy4y1SFy2PiKKM1naqvpugh6\n"
    "+xTMuzX+i5r4fjUvtTSw16H68YIlTFlNSStWedwvEgk0BFeQoeZeqwQSMab9jZf0\n"
    "ItI2HOFab0o0ufcBEyUZ25kSAGJlIqhlqYHOd0VCTOZHjo+t5IF+U0eP\n"
    "-----END CERTIFICATE-----\n";
const char* const kSha256 =
    "sha-256 "
    "5A:AF:FD:FC:92:2B:E9:53:80:7F:1C:18:D2:E1:E8:F1:79:73:07:F1:59:73:92:20:B8:1D:33:93:DD:BB:57:"
    "A8";
const char* const kSha1 = "sha-1 BC:25:3E:57:B7:52:BB:15:AA:04:19:94:CD:D7:13:D3:AB:ED:97:4B";

TEST(CertificateFingerprint, IsTheHashOfTheCertificateAsSdpWritesIt) {
  EXPECT_EQ(fingerprintLike(kSha256, kCertificate), kSha256);
  EXPECT_EQ(fingerprintLike("sha-1 00", kCertificate), kSha1);
}

TEST(CertificateFingerprint, MatchesOnlyTheAnnouncedCertificate) {
  const struct {
    const char* name;
    std::string announced;
    std::string pem;
    bool matches;
  } cases[] = {
      {"sha-256", kSha256, kCertificate, true},
      {"sha-1", kSha1, kCertificate, true},
      {"lower-case hex, upper-case name",
       "SHA-256 5a:af:fd:fc:92:2b:e9:53:80:7f:1c:18:d2:e1:e8:f1:79:73:07:f1:59:73:92:"
       "20:b8:1d:33:93:dd:bb:57:a8",
       kCertificate, true},
      {"one byte differs", std::string(kSha256).replace(8, 2, "5B"), kCertificate, false},
      {"unknown hash", "md5 00:11", kCertificate, false},
      {"nothing announced", "", kCertificate, false},
      {"no certificate", kSha256, "", false},
      {"not a certificate", kSha256,
       "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n", false},
      {"end before begin", kSha256, "-----END CERTIFICATE-----\n-----BEGIN CERTIFICATE-----",
       false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fingerprintMatches(c.announced, c.pem), c.matches) << c.name;
}

}  // namespace
}  // namespace tzsdk
