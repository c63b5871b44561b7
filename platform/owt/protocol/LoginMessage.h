#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/owt/protocol/UserAgent.h"

namespace tzsdk::owt::protocol {

// The data of "login": {"token": <the token's text as received>, "userAgent": {...},
// "protocol": "1.2"}. No reconnection is asked for.
nlohmann::json loginMessage(std::string_view tokenText, const UserAgent& userAgent);

}  // namespace tzsdk::owt::protocol
