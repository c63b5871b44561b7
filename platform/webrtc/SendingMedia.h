#pragma once

#include <memory>

#include "platform/owt/VideoTrack.h"

namespace tzsdk::webrtc {

// What the sending role sends.
struct SendingMedia {
  // Frames to encode as H.264: the connection adds itself as a renderer of this track for as
  // long as it sends (the simulated figure's track, for one). None: no video is sent.
  std::shared_ptr<owt::VideoTrack> video;
  // A tone encoded as Opus.
  bool audio = true;
  int videoBitrateKbps = 2000;
  // Frames between two key frames (besides the one sent when the connection opens).
  int keyFrameInterval = 50;
};

}  // namespace tzsdk::webrtc
