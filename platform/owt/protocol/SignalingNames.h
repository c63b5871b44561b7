#pragma once

#include <string_view>

namespace tzsdk::owt::protocol {

// The conference protocol's version this client speaks, and its Socket.IO event names.
inline constexpr std::string_view kProtocolVersion = "1.2";

inline constexpr std::string_view kLogin = "login";
inline constexpr std::string_view kLogout = "logout";
inline constexpr std::string_view kSubscribe = "subscribe";
inline constexpr std::string_view kUnsubscribe = "unsubscribe";
inline constexpr std::string_view kSoac = "soac";
// Notifications of the server.
inline constexpr std::string_view kProgress = "progress";
inline constexpr std::string_view kStream = "stream";
inline constexpr std::string_view kParticipant = "participant";
inline constexpr std::string_view kText = "text";
inline constexpr std::string_view kDrop = "drop";

}  // namespace tzsdk::owt::protocol
