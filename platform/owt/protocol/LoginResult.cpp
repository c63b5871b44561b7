/*
 * Decodes the login acknowledgement into a LoginResult: the participant's own fields, then the
 * required room with its optional participant and stream lists. Each FieldReader collects failures
 * as it reads, so the placeholders from value_or are checked once through ok() before they are
 * used. A malformed list entry is left out and its message added to skipped, so one bad
 * participant or stream does not fail the login.
 */
#include "platform/owt/protocol/LoginResult.h"

#include "platform/owt/protocol/Acknowledgement.h"
#include "platform/owt/protocol/ConferenceErrorCode.h"
#include "platform/owt/protocol/SignalingNames.h"
#include "platform/owt/protocol/detail/FieldReader.h"

namespace tzsdk::owt::protocol {

using detail::FieldReader;

Expected<ParticipantInfo, ConferenceError> decodeParticipantInfo(const nlohmann::json& participant) {
  FieldReader fields(participant);
  ParticipantInfo info;
  // Only id is required here; a missing role or user leaves an empty text.
  info.id = fields.string("id", true).value_or("");
  info.role = fields.string("role").value_or("");
  info.user = fields.string("user").value_or("");
  if (!fields.ok()) {
    return unexpected(ConferenceError{kConferenceUnknown, "A participant is not understood: " + fields.failure() + "."});
  }
  return info;
}

Expected<LoginResult, ConferenceError> decodeLoginAck(const nlohmann::json& arguments) {
  auto data = decodeAck(arguments, kLogin);
  // A refusal or a malformed acknowledgement keeps decodeAck's error and message.
  if (!data) return unexpected(data.error());
  FieldReader fields(*data);
  LoginResult result;
  result.participantId = fields.string("id", true).value_or("");
  result.user = fields.string("user").value_or("");
  result.role = fields.string("role").value_or("");
  if (const auto* permission = fields.object("permission")) result.permission = *permission;
  result.reconnectionTicket = fields.string("reconnectionTicket");
  const auto* room = fields.object("room", true);
  // Checked before room is read, so a missing or non-object room stops here instead of being
  // dereferenced.
  if (!fields.ok()) {
    return unexpected(ConferenceError{kConferenceUnknown, "The login answer is not understood: " + fields.failure() + "."});
  }
  FieldReader roomFields(*room);
  result.roomId = roomFields.string("id", true).value_or("");
  const auto* participants = roomFields.array("participants");
  const auto* streams = roomFields.array("streams");
  if (!roomFields.ok()) {
    return unexpected(
        ConferenceError{kConferenceUnknown, "The login answer's room is not understood: " + roomFields.failure() + "."});
  }
  if (participants) {
    for (const auto& participant : *participants) {
      auto info = decodeParticipantInfo(participant);
      if (info) {
        result.participants.push_back(std::move(*info));
      } else {
        result.skipped.push_back(info.error().message);
      }
    }
  }
  if (streams) {
    for (const auto& stream : *streams) {
      auto info = decodeStreamInfo(stream);
      if (info) {
        result.streams.push_back(std::move(*info));
      } else {
        result.skipped.push_back(info.error().message);
      }
    }
  }
  return result;
}

ConferenceInfo toConferenceInfo(const LoginResult& result) {
  ConferenceInfo info;
  info.conferenceId = result.roomId;
  // Only the room id and the streams carry over; participants and skipped messages stay in the
  // LoginResult.
  for (const auto& stream : result.streams) info.remoteStreams.push_back(makeRemoteStream(stream));
  return info;
}

}  // namespace tzsdk::owt::protocol
