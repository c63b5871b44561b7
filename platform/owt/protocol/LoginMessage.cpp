/*
 * Builds the login request's data from the token text as received, the agent's JSON and the
 * protocol version.
 */
#include "platform/owt/protocol/LoginMessage.h"

#include "platform/owt/protocol/SignalingNames.h"

namespace tzsdk::owt::protocol {

nlohmann::json loginMessage(std::string_view tokenText, const UserAgent& userAgent) {
  return {{"token", tokenText}, {"userAgent", userAgent.toJson()}, {"protocol", kProtocolVersion}};
}

}  // namespace tzsdk::owt::protocol
