#pragma once

#include <optional>
#include <string>
#include <vector>

#include <tzsdk/OrvTalkRes.h>

#include "src/http/model/OrvChannelDetailResponse.h"
#include "src/http/model/OrvFaqHttpResponse.h"
#include "src/http/model/RecordFields.h"

namespace tzsdk {

// One message received on the chat channel. The facade acts on "rtc_open_info",
// "first_frame" and "last_frame" and drops every message whose `mock` is true.
struct OrvWssResModel {
  std::string id;
  std::string type;
  std::optional<std::string> content;
  std::optional<bool> mock;
  std::optional<OrvChannelDetailResponse> channelDetailResponse;
  std::optional<OrvFaqHttpResponse> faqHttpResponse;

  // The talk record handed to the application: id, content (empty text when absent), the FAQ
  // reply tree unchanged, type.
  OrvTalkRes getTalkRes() const;
};

namespace detail {

template <>
struct RecordFields<OrvWssResModel> {
  static constexpr std::string_view name = "OrvWssResModel";
  static constexpr auto fields = std::tuple{
      field("id", &OrvWssResModel::id),
      field("type", &OrvWssResModel::type),
      field("content", &OrvWssResModel::content),
      field("mock", &OrvWssResModel::mock),
      field("channelDetailResponse", &OrvWssResModel::channelDetailResponse),
      field("faqHttpResponse", &OrvWssResModel::faqHttpResponse),
  };
};

}  // namespace detail
}  // namespace tzsdk
