#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "src/http/model/RecordFields.h"

namespace tzsdk {

// The envelope of every reply of the HTTPS API: a code, a message and an optional payload.
// The library makes envelopes only by decoding replies; "data" absent or null gives no
// payload, while a "data" that does not decode as Payload fails the whole reply.
template <WireValue Payload>
struct OrvBaseResponse {
  using T = Payload;

  std::int64_t code = 0;
  std::string message;
  std::optional<Payload> data;
};

namespace detail {

template <WireValue Payload>
struct RecordFields<OrvBaseResponse<Payload>> {
  using Response = OrvBaseResponse<Payload>;
  // "OrvBaseResponse<Array<OrvResource>>", as debug text names it.
  static std::string typeName() { return "OrvBaseResponse<" + debugTypeName<Payload>() + ">"; }
  static constexpr auto fields = std::tuple{field("code", &Response::code),
                                            field("message", &Response::message),
                                            field("data", &Response::data)};
};

}  // namespace detail
}  // namespace tzsdk
