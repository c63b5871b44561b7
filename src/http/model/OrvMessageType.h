#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace tzsdk {

// The type of a chat-channel message; its raw value is the type name on the wire. Values are
// equal when their wire names are, and hash by wire name.
enum class OrvMessageType {
  stop,         // "stop": sent by close() before the connection is closed
  ask,          // "ask": declared, never sent
  answer,       // "answer": a text for the virtual human to speak
  heartBeat,    // "heartbeat"
  break_,       // "break": interrupt the virtual human (`break` is a C++ keyword)
  rtc_open,     // "rtc_open": ask the server to start the media stream
  rtcOpenInfo,  // "rtc_open_info": received only, the conference join details
  firstFrame,   // "first_frame": received only, the virtual human starts speaking
  lastFrame,    // "last_frame": received only, the virtual human stops speaking
};

// The wire name: "heartbeat", "rtc_open_info", ...
std::string_view rawValue(OrvMessageType type);

// The case's own name as the send log line shows it: "answer", "break", "heartBeat", ...
std::string_view caseName(OrvMessageType type);

// The case whose wire name equals `text` exactly (case-sensitive); absent for any other text.
std::optional<OrvMessageType> OrvMessageTypeFromRawValue(std::string_view text);

}  // namespace tzsdk

template <>
struct std::hash<tzsdk::OrvMessageType> {
  std::size_t operator()(tzsdk::OrvMessageType type) const noexcept {
    return std::hash<std::string_view>{}(tzsdk::rawValue(type));
  }
};
