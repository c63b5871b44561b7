#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/Expected.h"
#include "platform/webrtc/RtcError.h"

namespace tzsdk::webrtc {

// One payload format of an m-line.
struct SdpCodec {
  int payloadType = 0;
  std::string encodingName;  // as written ("opus", "H264"); static types get their RFC 3551 name
  int clockRate = 0;
  int channels = 0;  // 0 when not given
  std::string fmtp;  // the a=fmtp parameters, as written
  bool operator==(const SdpCodec&) const = default;
};

// One m-line and the attributes below it that the peer connection reads.
struct SdpMedia {
  std::string kind;  // "audio", "video", "application", ...
  int port = 0;
  std::string protocol;  // "UDP/TLS/RTP/SAVPF", ...
  std::string mid;
  std::string direction;  // "sendrecv", "sendonly", "recvonly", "inactive"; empty: not given
  bool bundleOnly = false;
  bool endOfCandidates = false;
  std::vector<SdpCodec> codecs;         // in the order of the m-line
  std::vector<std::string> candidates;  // "candidate:..." values
  std::string fingerprint;              // "sha-256 AB:CD:..." when given at this level

  // Port 0 without bundle-only: the m-line is refused.
  bool rejected() const { return port == 0 && !bundleOnly; }
};

// What a session description says about its media, read without GStreamer. Lenient about
// what it does not read; strict about the lines it does.
struct SdpSummary {
  std::vector<SdpMedia> media;
  std::vector<std::string> bundle;  // mids of "a=group:BUNDLE"
  std::string fingerprint;          // session level
  bool endOfCandidates = false;     // session level

  // The fingerprint that applies to m-line `index`: its own, else the session's.
  const std::string& fingerprintOf(std::size_t index) const;
  // Index of the m-line with `mid`, or -1.
  int indexOfMid(std::string_view mid) const;
};

// Fails with invalidSdp when the text is not a session description: it must start with
// "v=0", every line must be "<letter>=<value>", and m=, a=rtpmap and a=fmtp lines must parse.
Expected<SdpSummary, RtcError> readSdp(std::string_view text);

// Whether `answer` may answer `offer`: the same m-lines in the same order, each accepted one
// with at least one codec and only codecs the offer listed for it (same payload type and
// name), and a DTLS fingerprint. Fails with incompatibleAnswer (or invalidSdp for a missing
// fingerprint), naming the first difference.
Expected<std::monostate, RtcError> checkAnswerFits(const SdpSummary& offer,
                                                   const SdpSummary& answer);

}  // namespace tzsdk::webrtc
