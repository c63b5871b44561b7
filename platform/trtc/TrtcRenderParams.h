#pragma once

#include "platform/trtc/TrtcDefines.h"

namespace tzsdk::trtc {

// How a remote picture is drawn.
struct TrtcRenderParams {
  TrtcVideoFillMode fillMode = TrtcVideoFillMode::fill;

  bool operator==(const TrtcRenderParams&) const = default;
};

}  // namespace tzsdk::trtc
