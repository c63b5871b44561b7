#pragma once

#include <optional>
#include <string>

#include "platform/trtc/TrtcVideoFrame.h"

namespace tzsdk::trtc {

// Receives a remote user's decoded frames, on a thread of the cloud.
class TrtcVideoRenderDelegate {
 public:
  virtual ~TrtcVideoRenderDelegate() = default;
  virtual void onRenderVideoFrame(const TrtcVideoFrame& frame,
                                  const std::optional<std::string>& userId, int streamType) = 0;
};

}  // namespace tzsdk::trtc
