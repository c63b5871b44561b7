/*
 * Declares the session-creation reply record with defaulted equality and a hash, so it can be
 * compared and used as an unordered key. Its three fields are registered for generic decoding,
 * encoding and debug text.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "src/http/model/RecordFields.h"
#include "src/http/model/RecordHash.h"

namespace tzsdk {

// The payload of the session-creation reply; the chat channel is opened with `sessionId`.
struct OrvSessionModel {
  std::string sessionId;
  std::string token;
  std::string companyId;

  bool operator==(const OrvSessionModel&) const = default;
};

namespace detail {

template <>
struct RecordFields<OrvSessionModel> {
  static constexpr std::string_view name = "OrvSessionModel";
  // All three fields are required strings, so decoding fails on a missing, null or non-string key.
  static constexpr auto fields = std::tuple{
      field("sessionId", &OrvSessionModel::sessionId),
      field("token", &OrvSessionModel::token),
      field("companyId", &OrvSessionModel::companyId),
  };
};

}  // namespace detail
}  // namespace tzsdk

template <>
struct std::hash<tzsdk::OrvSessionModel> {
  std::size_t operator()(const tzsdk::OrvSessionModel& value) const noexcept { return tzsdk::RecordHash::of(value); }
};
