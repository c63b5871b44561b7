#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>

#include "src/http/model/RecordFields.h"

namespace tzsdk {

// What the HTTP client requires of the type it decodes a reply into: decodable and encodable
// field by field, with an associated payload type T and readable, writable `code`, `message`
// and optional `data`.
template <typename R>
concept ORVResponseProtocol = WireValue<R> && requires(R response) {
  typename R::T;
  { response.code } -> std::same_as<std::int64_t&>;
  { response.message } -> std::same_as<std::string&>;
  { response.data } -> std::same_as<std::optional<typename R::T>&>;
};

}  // namespace tzsdk
