#pragma once

#include <string_view>

#include "platform/owt/CodecParameters.h"

namespace tzsdk::owt::protocol {

// Codec names as the conference protocol writes them ("opus", "pcmu", "h264", ...); a name
// this client does not know is `unknown`, and `unknown` writes as "unknown".
AudioCodec audioCodecNamed(std::string_view name);
VideoCodec videoCodecNamed(std::string_view name);
std::string_view nameOf(AudioCodec codec);
std::string_view nameOf(VideoCodec codec);

}  // namespace tzsdk::owt::protocol
