#pragma once

#include <cstdint>

namespace tzsdk {

class OrvAsrRequestConfigAccess;

// The voice-activity settings of one speech recognition, handed to `openAsr`.
//   needvad         whether the service's voice-activity detection cuts the speech into
//                   segments (1) or not (0)
//   vadSilenceTime  the silence, in milliseconds, that ends a segment
// The values are read by the library only.
class OrvAsrRequestConfig {
 public:
  OrvAsrRequestConfig(std::int64_t needvad, std::int64_t vadSilenceTime)
      : needvad_(needvad), vadSilenceTime_(vadSilenceTime) {}

 private:
  friend class OrvAsrRequestConfigAccess;

  std::int64_t needvad_;
  std::int64_t vadSilenceTime_;
};

}  // namespace tzsdk
