#pragma once

#include <optional>
#include <string>
#include <vector>

#include "src/http/model/RecordFields.h"

namespace tzsdk {

// The innermost level of the FAQ reply tree; carried to the application, never read.
struct OrvMetadata {
  std::optional<std::string> status;
  std::optional<std::string> GUI;
  std::string media;
  std::string url;
  std::optional<std::string> match;
};

namespace detail {

template <>
struct RecordFields<OrvMetadata> {
  static constexpr std::string_view name = "OrvMetadata";
  static constexpr auto fields = std::tuple{
      field("status", &OrvMetadata::status),
      field("GUI", &OrvMetadata::GUI),
      field("media", &OrvMetadata::media),
      field("url", &OrvMetadata::url),
      field("match", &OrvMetadata::match),
  };
};

}  // namespace detail
}  // namespace tzsdk
