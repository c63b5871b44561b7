#include "platform/webrtc/PeerConnectionConfiguration.h"

#include "platform/base/Environment.h"

namespace tzsdk::webrtc {

AudioOutput PeerConnectionConfiguration::audioOutputSetting() {
  return environmentSetting("TZSDK_AUDIO_OUTPUT", "auto") == "none" ? AudioOutput::none
                                                                    : AudioOutput::automatic;
}

}  // namespace tzsdk::webrtc
