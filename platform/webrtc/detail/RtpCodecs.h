#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/Expected.h"
#include "platform/owt/ConferenceSubscribeOptions.h"
#include "platform/webrtc/RtcError.h"

namespace tzsdk::webrtc::detail {

// One RTP payload format as an offer lists it.
struct RtpCodec {
  std::string media;         // "audio" or "video"
  std::string encodingName;  // "OPUS", "PCMU", "PCMA", "H264"
  int clockRate = 0;
  int channels = 0;  // 0: not written
  int payloadType = 0;
  std::vector<std::pair<std::string, std::string>> parameters;  // a=fmtp
  bool feedback = false;                                        // NACK, PLI and FIR requests
  bool operator==(const RtpCodec&) const = default;
};

struct ReceiveCodecs {
  std::vector<RtpCodec> audio;  // empty: audio is not received
  std::vector<RtpCodec> video;
};

// H.264 up to level 5.0 (a 1080 × 3840 frame with its mask at 25 frames a second), in the
// constrained baseline profile unless a profile is asked for.
inline constexpr std::string_view kDefaultH264ProfileLevelId = "42e032";

// The codecs to offer for `options`, in its order: an absent kind is not received, an empty
// list takes every codec that can be received (Opus, PCMU, PCMA; H.264). Fails with
// invalidArgument for any other codec.
Expected<ReceiveCodecs, RtcError> receiveCodecs(const owt::ConferenceSubscribeOptions& options);

// GStreamer caps in text form, one structure per codec in order: webrtcbin's codec
// preferences for a transceiver.
std::string capsText(const std::vector<RtpCodec>& codecs);

}  // namespace tzsdk::webrtc::detail
