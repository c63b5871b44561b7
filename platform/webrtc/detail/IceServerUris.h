#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Expected.h"
#include "platform/owt/IceServer.h"
#include "platform/webrtc/RtcError.h"

namespace tzsdk::webrtc::detail {

// The ICE servers of a configuration in the URI forms webrtcbin takes: one STUN server
// ("stun://host:port") and any number of TURN servers
// ("turn://user:credential@host:port?transport=tcp", user and credential percent-encoded).
struct IceServerUris {
  std::string stunServer;  // empty: none
  std::vector<std::string> turnServers;
  bool operator==(const IceServerUris&) const = default;
};

// Reads RFC 7064/7065 URLs ("stun:host[:port]", "turn[s]:host[:port][?transport=udp|tcp]").
// Fails with invalidArgument for another scheme, an empty host or port, an unknown query,
// a TURN entry without user name or credential, or a second STUN server.
Expected<IceServerUris, RtcError> iceServerUris(const std::vector<owt::IceServer>& servers);

// Unreserved characters (RFC 3986) as they are, everything else as %XX.
std::string percentEncoded(std::string_view text);

}  // namespace tzsdk::webrtc::detail
