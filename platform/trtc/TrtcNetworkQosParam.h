#pragma once

#include "platform/trtc/TrtcDefines.h"

namespace tzsdk::trtc {

// The network control's preference.
struct TrtcNetworkQosParam {
  TrtcVideoQosPreference preference = TrtcVideoQosPreference::clear;

  bool operator==(const TrtcNetworkQosParam&) const = default;
};

}  // namespace tzsdk::trtc
