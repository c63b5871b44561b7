#pragma once

#include <optional>
#include <string>
#include <vector>

#include "src/http/model/RecordFields.h"
#include "src/http/model/OrvQueryResult.h"

namespace tzsdk {

// The root of the FAQ reply tree that a talk message may carry. The library attaches no
// meaning to it: it is decoded from the message and written again into the talk record.
struct OrvFaqHttpResponse {
  std::optional<OrvQueryResult> queryResult;
};

namespace detail {

template <>
struct RecordFields<OrvFaqHttpResponse> {
  static constexpr std::string_view name = "OrvFaqHttpResponse";
  static constexpr auto fields = std::tuple{
      field("queryResult", &OrvFaqHttpResponse::queryResult),
  };
};

}  // namespace detail
}  // namespace tzsdk
