#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "src/http/model/RecordFields.h"
#include "src/http/model/RecordHash.h"
#include "src/rtc/OrvEstablishData.h"

namespace tzsdk {

// The media configuration of a project; a present, non-empty `token` marks it ready to join.
struct OrvRtcConfig {
  std::optional<std::string> appId;
  std::optional<std::string> appKey;
  std::optional<std::string> channelId;
  std::optional<std::string> token;
  std::optional<std::string> userId;
  std::optional<bool> alpha;
  std::optional<bool> multiInstanceMode;

  bool operator==(const OrvRtcConfig&) const = default;

  // The join record for the TRTC back end: virtualHumanId empty; appId, channelId, token and
  // userId copied; alpha = alpha, else multiInstanceMode, else false. Width and height stay
  // absent: the configuration poll fills them from the project information.
  OrvEstablishData toEstablishData() const;
};

namespace detail {

template <>
struct RecordFields<OrvRtcConfig> {
  static constexpr std::string_view name = "OrvRtcConfig";
  static constexpr auto fields = std::tuple{
      field("appId", &OrvRtcConfig::appId),
      field("appKey", &OrvRtcConfig::appKey),
      field("channelId", &OrvRtcConfig::channelId),
      field("token", &OrvRtcConfig::token),
      field("userId", &OrvRtcConfig::userId),
      field("alpha", &OrvRtcConfig::alpha),
      field("multiInstanceMode", &OrvRtcConfig::multiInstanceMode),
  };
};

}  // namespace detail
}  // namespace tzsdk

template <>
struct std::hash<tzsdk::OrvRtcConfig> {
  std::size_t operator()(const tzsdk::OrvRtcConfig& value) const noexcept { return tzsdk::RecordHash::of(value); }
};
