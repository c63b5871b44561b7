#pragma once

#include <string>
#include <string_view>

namespace tzsdk::webrtc::detail {

// An answer may refuse an m-line in the barest form SDP allows: port 0 with nothing of ICE or
// DTLS below it (RFC 3264; libwebrtc answers so a section it has nothing for). webrtcbin asks
// every m-line for a fingerprint and ICE credentials all the same, so each refused section that
// lacks them gets those of the first accepted section: nothing flows on a refused m-line, and
// the lines only satisfy the parser. Anything else, and text without an accepted section, is
// returned as it was; lines end in CRLF.
std::string withTransportOnRejectedSections(std::string_view sdp);

}  // namespace tzsdk::webrtc::detail
