#pragma once

#include <optional>
#include <string>
#include <vector>

#include "src/http/model/RecordFields.h"

namespace tzsdk {

// The conference join details of an "rtc_open_info" message. Only `token` and `owtStreamId` are
// used, but all seven fields are required.
struct OrvChannelDetailResponse {
  std::string appId;
  std::string channelId;
  std::string cloudServiceType;
  std::string owtStreamId;  // the remote stream to subscribe to
  std::string token;        // joins the conference
  std::string userId;
  std::string virtualHumanId;
};

namespace detail {

template <>
struct RecordFields<OrvChannelDetailResponse> {
  static constexpr std::string_view name = "OrvChannelDetailResponse";
  static constexpr auto fields = std::tuple{
      field("appId", &OrvChannelDetailResponse::appId),
      field("channelId", &OrvChannelDetailResponse::channelId),
      field("cloudServiceType", &OrvChannelDetailResponse::cloudServiceType),
      field("owtStreamId", &OrvChannelDetailResponse::owtStreamId),
      field("token", &OrvChannelDetailResponse::token),
      field("userId", &OrvChannelDetailResponse::userId),
      field("virtualHumanId", &OrvChannelDetailResponse::virtualHumanId),
  };
};

}  // namespace detail
}  // namespace tzsdk
