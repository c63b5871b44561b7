/*
 * Builds the speech credentials from the three settings, in field order.
 */
#include "src/asr/OrvAsrConfig.h"

#include "src/Settings.h"

namespace tzsdk {

OrvAsrConfig OrvAsrConfig::fromSettings() {
  return {Settings::asrAppId(), Settings::asrSecretId(), Settings::asrSecretKey()};
}

}  // namespace tzsdk
