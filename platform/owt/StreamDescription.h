#pragma once

#include <vector>

#include "platform/owt/CodecParameters.h"
#include "platform/ui/Geometry.h"

namespace tzsdk::owt {

// What a subscriber may ask of a remote stream.
struct AudioSubscriptionCapabilities {
  std::vector<AudioCodecParameters> codecs;
};

struct VideoSubscriptionCapabilities {
  std::vector<VideoCodecParameters> codecs;
  std::vector<ui::Size> resolutions;
};

struct SubscriptionCapabilities {
  AudioSubscriptionCapabilities audio;
  VideoSubscriptionCapabilities video;
};

// How the publisher sends a remote stream, one entry per published encoding.
struct AudioPublicationSettings {
  AudioCodecParameters codec;
};

struct VideoPublicationSettings {
  VideoCodecParameters codec;
  ui::Size resolution;
  double frameRate = 0;
};

struct PublicationSettings {
  std::vector<AudioPublicationSettings> audio;
  std::vector<VideoPublicationSettings> video;
};

}  // namespace tzsdk::owt
