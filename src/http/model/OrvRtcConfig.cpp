/*
 * Converts a media configuration into the join record by plain field copies.
 */
#include "src/http/model/OrvRtcConfig.h"

namespace tzsdk {

OrvEstablishData OrvRtcConfig::toEstablishData() const {
  OrvEstablishData data;
  data.virtualHumanId = "";
  data.appId = appId;
  data.channelId = channelId;
  data.token = token;
  data.userId = userId;
  // With alpha absent and multiInstanceMode true, this gives true.
  data.alpha = alpha.value_or(multiInstanceMode.value_or(false));
  return data;
}

}  // namespace tzsdk
