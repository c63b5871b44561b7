#pragma once

#include <string>

namespace tzsdk::owt {

// Codec numbers as the conference protocol numbers them.
enum class AudioCodec {
  pcmu = 1,
  pcma = 2,
  opus = 3,
  g722 = 4,
  unknown = 10,
};

enum class VideoCodec {
  vp8 = 1,
  vp9 = 2,
  h264 = 3,
  h265 = 4,
  unknown = 10,
};

struct AudioCodecParameters {
  AudioCodec name = AudioCodec::unknown;
  int channelCount = 0;  // 0: any
  int clockRate = 0;     // 0: any
  bool operator==(const AudioCodecParameters&) const = default;
};

struct VideoCodecParameters {
  VideoCodec name = VideoCodec::unknown;
  std::string profile;  // empty: any
  bool operator==(const VideoCodecParameters&) const = default;
};

}  // namespace tzsdk::owt
