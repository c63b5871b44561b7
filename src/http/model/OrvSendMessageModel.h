#pragma once

#include <optional>
#include <string>
#include <vector>

#include "src/http/model/RecordFields.h"

namespace tzsdk {

// The one form of every outgoing chat-channel message; `type` is the wire name of an
// OrvMessageType. Sent as its pretty JSON text (toJSONText), e.g. the heartbeat
//   {"id" : "", "type" : "heartbeat", "text" : "heartbeat"} over five lines.
struct OrvSendMessageModel {
  std::string id;
  std::string type;
  std::string text;
};

namespace detail {

template <>
struct RecordFields<OrvSendMessageModel> {
  static constexpr std::string_view name = "OrvSendMessageModel";
  static constexpr auto fields = std::tuple{
      field("id", &OrvSendMessageModel::id),
      field("type", &OrvSendMessageModel::type),
      field("text", &OrvSendMessageModel::text),
  };
};

}  // namespace detail
}  // namespace tzsdk
