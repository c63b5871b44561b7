#pragma once

#include <optional>

#include "platform/owt/SubscriptionConstraints.h"

namespace tzsdk::owt {

// Which media of a remote stream to receive, and how. An absent kind is not received.
struct ConferenceSubscribeOptions {
  ConferenceSubscribeOptions(std::optional<ConferenceAudioSubscriptionConstraints> audio,
                             std::optional<ConferenceVideoSubscriptionConstraints> video)
      : audio(std::move(audio)), video(std::move(video)) {}

  std::optional<ConferenceAudioSubscriptionConstraints> audio;
  std::optional<ConferenceVideoSubscriptionConstraints> video;
  bool operator==(const ConferenceSubscribeOptions&) const = default;
};

}  // namespace tzsdk::owt
