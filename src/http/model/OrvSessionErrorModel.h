#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "src/http/model/RecordFields.h"
#include "src/http/model/RecordHash.h"

namespace tzsdk {

// The server's explanation of a chat-channel error (the handshake-error reply).
struct OrvSessionErrorModel {
  std::int64_t code = 0;
  std::string message;  // becomes the message of the wssConnect error

  bool operator==(const OrvSessionErrorModel&) const = default;
};

namespace detail {

template <>
struct RecordFields<OrvSessionErrorModel> {
  static constexpr std::string_view name = "OrvSessionErrorModel";
  static constexpr auto fields = std::tuple{
      field("code", &OrvSessionErrorModel::code),
      field("message", &OrvSessionErrorModel::message),
  };
};

}  // namespace detail
}  // namespace tzsdk

template <>
struct std::hash<tzsdk::OrvSessionErrorModel> {
  std::size_t operator()(const tzsdk::OrvSessionErrorModel& value) const noexcept { return tzsdk::RecordHash::of(value); }
};
