#pragma once

#include <string>

namespace tzsdk {

// Values that would otherwise be built into the library. Each comes from an environment
// variable (documented in the README) and falls back to the built-in default.
class Settings {
 public:
  Settings() = delete;

  static std::string logKey();          // TZSDK_LOG_KEY: 16 characters, seals the log files
  static std::string logDirectory();    // TZSDK_LOG_DIR
  static std::string asrAppId();        // TZSDK_ASR_APP_ID: 10 digits
  static std::string asrSecretId();     // TZSDK_ASR_SECRET_ID: 36 characters
  static std::string asrSecretKey();    // TZSDK_ASR_SECRET_KEY: 32 characters
  // TZSDK_TURN_URL ("turn:" host "?transport=tcp"), TZSDK_TURN_USER, TZSDK_TURN_CREDENTIAL: the
  // TURN server a deployment relays through; all empty by default (no TURN server).
  static std::string turnUrl();
  static std::string turnUser();
  static std::string turnCredential();
};

}  // namespace tzsdk
