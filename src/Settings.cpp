#include "src/Settings.h"

#include "platform/base/Environment.h"

namespace tzsdk {

std::string Settings::logKey() { return environmentSetting("TZSDK_LOG_KEY", "OrvTzSdkLogKey16"); }

std::string Settings::logDirectory() {
  if (const auto dir = environmentSetting("TZSDK_LOG_DIR", ""); !dir.empty()) return dir;
  if (const auto state = environmentSetting("XDG_STATE_HOME", ""); !state.empty()) {
    return state + "/tzsdk/log";
  }
  if (const auto home = environmentSetting("HOME", ""); !home.empty()) {
    return home + "/.local/state/tzsdk/log";
  }
  return "/tmp/tzsdk/log";
}

std::string Settings::asrAppId() { return environmentSetting("TZSDK_ASR_APP_ID", "1300000001"); }

std::string Settings::asrSecretId() {
  return environmentSetting("TZSDK_ASR_SECRET_ID", "AKIDTzSdkSpeechRecognitionSecretId00");
}

std::string Settings::asrSecretKey() {
  return environmentSetting("TZSDK_ASR_SECRET_KEY", "TzSdkSpeechRecognitionSecretKey0");
}

// No TURN server unless a deployment names one: a built-in host that does not exist would only
// make the ICE agent try to resolve it at every session.
std::string Settings::turnUrl() { return environmentSetting("TZSDK_TURN_URL", ""); }

std::string Settings::turnUser() { return environmentSetting("TZSDK_TURN_USER", ""); }

std::string Settings::turnCredential() { return environmentSetting("TZSDK_TURN_CREDENTIAL", ""); }

}  // namespace tzsdk
