#pragma once

#include <cstdint>

namespace tzsdk::trtc {

// How often speakers' volumes are reported while evaluation is on.
struct TrtcAudioVolumeEvaluateParams {
  std::int64_t interval = 300;  // milliseconds

  bool operator==(const TrtcAudioVolumeEvaluateParams&) const = default;
};

}  // namespace tzsdk::trtc
