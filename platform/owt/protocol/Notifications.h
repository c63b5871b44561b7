#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/base/Expected.h"
#include "platform/owt/ConferenceError.h"
#include "platform/owt/protocol/LoginResult.h"
#include "platform/owt/protocol/StreamInfo.h"

namespace tzsdk::owt::protocol {

// "stream": {"id", "status": "add", "data": <stream>} | {"id", "status": "update", "data":
// {"field", "value"}} | {"id", "status": "remove"}. An update of the whole stream (field ".")
// carries the stream again.
struct StreamNotification {
  enum class Status { add, update, remove };

  std::string id;
  Status status = Status::add;
  std::optional<StreamInfo> stream;  // add, and update of field "."
  std::string field;                 // update: "audio.status", "video.layout", ".", ...
  nlohmann::json value;              // update: as sent
};

// "participant": {"action": "join", "data": {"id", "role", "user"}} | {"action": "leave",
// "data": <participant id>}.
struct ParticipantNotification {
  enum class Action { join, leave };

  Action action = Action::join;
  ParticipantInfo participant;  // leave: the id only
};

// "text": {"from", "to": "me"|"all", "message"}.
struct TextNotification {
  std::string from;
  std::string to;
  std::string message;
  bool operator==(const TextNotification&) const = default;
};

// Each fails (kConferenceUnknown) for a notification of another shape or status.
Expected<StreamNotification, ConferenceError> decodeStreamNotification(const nlohmann::json& data);
Expected<ParticipantNotification, ConferenceError> decodeParticipantNotification(const nlohmann::json& data);
Expected<TextNotification, ConferenceError> decodeTextNotification(const nlohmann::json& data);

}  // namespace tzsdk::owt::protocol
