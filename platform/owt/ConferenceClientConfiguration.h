#pragma once

#include "platform/owt/RtcConfiguration.h"

namespace tzsdk::owt {

// What a conference client is made from.
class ConferenceClientConfiguration {
 public:
  RtcConfiguration& rtcConfiguration() { return rtcConfiguration_; }
  const RtcConfiguration& rtcConfiguration() const { return rtcConfiguration_; }

 private:
  RtcConfiguration rtcConfiguration_;
};

}  // namespace tzsdk::owt
