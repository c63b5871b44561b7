#pragma once

namespace tzsdk {

// The audio source of a speech recognition. The recogniser records the microphone itself, so
// the source carries nothing; it exists for the shape of the interface.
class OrvAsrSource {
 public:
  OrvAsrSource() = default;
};

}  // namespace tzsdk
