#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tzsdk::webrtc::detail {

// The fingerprint of a PEM certificate as SDP writes it ("sha-256 AB:CD:..."), with the hash
// that `announced` names ("sha-1", "sha-256", "sha-384", "sha-512"). None when the hash is
// unknown or the PEM holds no certificate. The hash is over the certificate's DER bytes.
std::optional<std::string> fingerprintLike(std::string_view announced, std::string_view pem);

// Whether `pem` is the certificate an "a=fingerprint" value announced (hex case ignored).
bool fingerprintMatches(std::string_view announced, std::string_view pem);

}  // namespace tzsdk::webrtc::detail
