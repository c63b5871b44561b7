#pragma once

#include <optional>
#include <string>
#include <vector>

#include "src/http/model/RecordFields.h"
#include "src/http/model/OrvResponseMessage.h"

namespace tzsdk {

// A level of the FAQ reply tree; the list keeps the order the server sent.
struct OrvQueryResult {
  std::optional<std::vector<OrvResponseMessage>> responseMessages;
};

namespace detail {

template <>
struct RecordFields<OrvQueryResult> {
  static constexpr std::string_view name = "OrvQueryResult";
  static constexpr auto fields = std::tuple{
      field("responseMessages", &OrvQueryResult::responseMessages),
  };
};

}  // namespace detail
}  // namespace tzsdk
