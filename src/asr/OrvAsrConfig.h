#pragma once

#include <string>

namespace tzsdk {

// The speech service's credentials: application id (10 digits), secret id (36 characters),
// secret key (32 characters). Secrets: never logged.
struct OrvAsrConfig {
  std::string appId;
  std::string secId;
  std::string secKey;

  // From the settings TZSDK_ASR_APP_ID, TZSDK_ASR_SECRET_ID and TZSDK_ASR_SECRET_KEY.
  static OrvAsrConfig fromSettings();

  bool operator==(const OrvAsrConfig&) const = default;
};

}  // namespace tzsdk
