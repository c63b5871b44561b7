#pragma once

#include <optional>
#include <string>
#include <vector>

#include "src/http/model/RecordFields.h"
#include "src/http/model/OrvPayload.h"

namespace tzsdk {

// One response message of the FAQ reply tree; carried to the application, never read.
struct OrvResponseMessage {
  std::optional<OrvPayload> payload;
  std::string responseType;
  std::string source;
};

namespace detail {

template <>
struct RecordFields<OrvResponseMessage> {
  static constexpr std::string_view name = "OrvResponseMessage";
  static constexpr auto fields = std::tuple{
      field("payload", &OrvResponseMessage::payload),
      field("responseType", &OrvResponseMessage::responseType),
      field("source", &OrvResponseMessage::source),
  };
};

}  // namespace detail
}  // namespace tzsdk
