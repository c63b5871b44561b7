#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Expected.h"
#include "platform/owt/ConferenceError.h"
#include "platform/owt/ConferenceInfo.h"
#include "platform/owt/protocol/StreamInfo.h"

namespace tzsdk::owt::protocol {

struct ParticipantInfo {
  std::string id;
  std::string role;
  std::string user;
  bool operator==(const ParticipantInfo&) const = default;
};

// What "login" is acknowledged with:
//   ["ok", {"id", "user", "role", "permission", "room": {"id", "participants": [...],
//    "streams": [...], "views": [...]}, "reconnectionTicket"}]   or   ["error", reason]
struct LoginResult {
  std::string participantId;
  std::string user;
  std::string role;
  nlohmann::json permission;  // as sent; null when absent
  std::string roomId;
  std::vector<ParticipantInfo> participants;
  std::vector<StreamInfo> streams;
  std::optional<std::string> reconnectionTicket;  // not used: this client does not reconnect
  // Streams and participants left out because they could not be read, one sentence each.
  std::vector<std::string> skipped;
};

// A refusal fails with the server's reason; an "ok" without a participant id or a room id
// fails as not understood. A stream or participant that cannot be read is skipped (and
// named in `skipped`) rather than failing the whole login.
Expected<LoginResult, ConferenceError> decodeLoginAck(const nlohmann::json& arguments);

// The conference as the client reports it: the room's id and its streams.
ConferenceInfo toConferenceInfo(const LoginResult& result);

// {"id", "role", "user"}: participants in the room's list and in "participant" notifications.
Expected<ParticipantInfo, ConferenceError> decodeParticipantInfo(const nlohmann::json& participant);

}  // namespace tzsdk::owt::protocol
