#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/base/Expected.h"
#include "platform/socketio/CodecError.h"

namespace tzsdk::socketio::detail {

// Payloads nest at most this deep: writing and comparing JSON recurse, and a frame of a
// million brackets must not take the stack with it.
constexpr int kMaxJsonDepth = 64;

// Parses a payload (UTF-8 checked by the parser); fails with badJson.
Expected<nlohmann::json, CodecError> parsePayload(std::string_view text);

// Compact JSON; text that is not UTF-8 is written with replacement characters instead of
// throwing.
std::string writePayload(const nlohmann::json& value);

}  // namespace tzsdk::socketio::detail
