#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/base/Expected.h"
#include "platform/owt/ConferenceError.h"

namespace tzsdk::owt::protocol {

// The answer to a request: the acknowledgement's list of values, ["ok", data] (data absent or
// null for requests that return nothing; "success" from older servers counts as "ok"), or
// ["error", reason]. The reason is a text, or an object with "message" or "description".
// A refusal fails with kConferenceUnknown and the server's reason; a list of another shape
// fails with kConferenceUnknown and a message naming `request`.
Expected<nlohmann::json, ConferenceError> decodeAck(const nlohmann::json& arguments, std::string_view request);

}  // namespace tzsdk::owt::protocol
