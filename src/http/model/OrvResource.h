#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "src/http/model/RecordFields.h"
#include "src/http/model/RecordHash.h"

namespace tzsdk {

// One resource for which a chat session can be created; the session start takes the first
// whose status is 0.
struct OrvResource {
  std::string resourceId;
  std::string companyId;  // sent as the session request's "virtualHumanId"
  std::int64_t status = 0;

  bool operator==(const OrvResource&) const = default;
};

namespace detail {

template <>
struct RecordFields<OrvResource> {
  static constexpr std::string_view name = "OrvResource";
  static constexpr auto fields = std::tuple{
      field("resourceId", &OrvResource::resourceId),
      field("companyId", &OrvResource::companyId),
      field("status", &OrvResource::status),
  };
};

}  // namespace detail
}  // namespace tzsdk

template <>
struct std::hash<tzsdk::OrvResource> {
  std::size_t operator()(const tzsdk::OrvResource& value) const noexcept { return tzsdk::RecordHash::of(value); }
};
