#pragma once

#include <vector>

#include "platform/owt/CodecParameters.h"

namespace tzsdk::owt {

// Codecs a subscriber accepts, most wanted first; empty: whatever the conference sends.
struct ConferenceAudioSubscriptionConstraints {
  std::vector<AudioCodecParameters> codecs;
  bool operator==(const ConferenceAudioSubscriptionConstraints&) const = default;
};

struct ConferenceVideoSubscriptionConstraints {
  std::vector<VideoCodecParameters> codecs;
  bool operator==(const ConferenceVideoSubscriptionConstraints&) const = default;
};

}  // namespace tzsdk::owt
