/*
 * Reads two environment settings that give a new configuration its defaults. Each setting falls
 * back to a fixed default when it is unset or unusable.
 */
#include "platform/webrtc/PeerConnectionConfiguration.h"

#include <charconv>
#include <string>

#include "platform/base/Environment.h"

namespace tzsdk::webrtc {

AudioOutput PeerConnectionConfiguration::audioOutputSetting() {
  // Only the exact text "none" discards audio; "None", "off" or "0" all play it.
  return environmentSetting("TZSDK_AUDIO_OUTPUT", "auto") == "none" ? AudioOutput::none
                                                                    : AudioOutput::automatic;
}

std::chrono::milliseconds PeerConnectionConfiguration::jitterBufferLatencySetting() {
  const std::string text = environmentSetting("TZSDK_JITTER_BUFFER_MS", "");
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Empty text, text that does not parse, trailing characters ("50ms") and values outside 0 to
  // 5000 ("6000", "-1") all give the 50 ms default.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0 ||
      value > 5000) {
    return kDefaultJitterBufferLatency;
  }
  return std::chrono::milliseconds(value);
}

}  // namespace tzsdk::webrtc
