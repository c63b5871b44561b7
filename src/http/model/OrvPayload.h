#pragma once

#include <optional>
#include <string>
#include <vector>

#include "src/http/model/RecordFields.h"
#include "src/http/model/OrvMetadata.h"

namespace tzsdk {

// A level of the FAQ reply tree; carried to the application, never read.
struct OrvPayload {
  std::optional<OrvMetadata> metadata;
};

namespace detail {

template <>
struct RecordFields<OrvPayload> {
  static constexpr std::string_view name = "OrvPayload";
  static constexpr auto fields = std::tuple{
      field("metadata", &OrvPayload::metadata),
  };
};

}  // namespace detail
}  // namespace tzsdk
