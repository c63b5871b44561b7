/*
 * Computes the SDP-style fingerprint of a PEM certificate using GLib's checksums, with the hash
 * that an announced fingerprint names. derOf takes the first certificate body in the PEM and
 * base64-decodes it. fingerprintLike hashes those bytes and writes them as uppercase hex pairs
 * separated by colons. fingerprintMatches compares the result with the announcement, ignoring
 * case.
 */
#include "platform/webrtc/detail/CertificateFingerprint.h"

#include <cctype>
#include <memory>

#include <glib.h>

namespace tzsdk::webrtc::detail {
namespace {

// The caller lowers the name before lookup, so "SHA-256" is also found.
std::optional<GChecksumType> checksumNamed(std::string_view sdpName) {
  if (sdpName == "sha-1") return G_CHECKSUM_SHA1;
  if (sdpName == "sha-256") return G_CHECKSUM_SHA256;
  if (sdpName == "sha-384") return G_CHECKSUM_SHA384;
  if (sdpName == "sha-512") return G_CHECKSUM_SHA512;
  return std::nullopt;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The DER bytes of the first certificate in `pem`.
std::string derOf(std::string_view pem) {
  static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  static constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  const auto begin = pem.find(kBegin);
  const auto end = pem.find(kEnd);
  // An END marker found before the first BEGIN gives an empty result, which fingerprintLike treats
  // as no certificate.
  if (begin == std::string_view::npos || end == std::string_view::npos || end < begin) return {};
  const std::string body(pem.substr(begin + kBegin.size(), end - begin - kBegin.size()));
  gsize length = 0;
  const std::unique_ptr<guchar, decltype(&g_free)> bytes(g_base64_decode(body.c_str(), &length),
                                                         &g_free);
  return bytes ? std::string(reinterpret_cast<const char*>(bytes.get()), length) : std::string();
}

}  // namespace

std::optional<std::string> fingerprintLike(std::string_view announced, std::string_view pem) {
  // The hash name is everything before the first space, lowered. For example, "SHA-256 AB:CD"
  // gives "sha-256"; a value with no space is taken whole.
  const std::string hash = lowered(announced.substr(0, announced.find(' ')));
  const auto type = checksumNamed(hash);
  const std::string der = derOf(pem);
  if (!type || der.empty()) return std::nullopt;
  const std::unique_ptr<GChecksum, decltype(&g_checksum_free)> checksum(g_checksum_new(*type),
                                                                        &g_checksum_free);
  g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(der.data()),
                    static_cast<gssize>(der.size()));
  // 64 bytes holds a SHA-512 digest, the largest of the four. On return, length is the digest's
  // real size, for example 32 for SHA-256.
  guint8 digest[64];
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum.get(), digest, &length);
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The lowered hash name is kept, so a digest beginning with bytes 0x3a, 0x0f gives "sha-256
  // 3A:0F:...".
  std::string out = hash + " ";
  for (gsize i = 0; i < length; ++i) {
    if (i > 0) out += ':';
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

bool fingerprintMatches(std::string_view announced, std::string_view pem) {
  const auto actual = fingerprintLike(announced, pem);
  // Lowering both sides ignores the case of the hex and of the hash name. An unknown hash or a
  // missing certificate never matches.
  return actual && lowered(*actual) == lowered(announced);
}

}  // namespace tzsdk::webrtc::detail
