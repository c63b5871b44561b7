/*
 * Decodes the conference's "stream", "participant" and "text" notification payloads into their
 * structs. Each decoder first reads the fixed fields through a FieldReader, then branches on the
 * status or action and reads the "data" payload that branch needs. Stream payloads go through
 * decodeStreamInfo and participant payloads through decodeParticipantInfo, and their own errors
 * are passed on unchanged. Every other failure becomes kConferenceUnknown, with a sentence naming
 * the notification and the reason.
 */
#include "platform/owt/protocol/Notifications.h"

#include "platform/owt/protocol/ConferenceErrorCode.h"
#include "platform/owt/protocol/detail/FieldReader.h"

namespace tzsdk::owt::protocol {
namespace {

using detail::FieldReader;

// With what "stream" and why "its status is not add, update or remove", this yields: A "stream"
// notification is not understood: its status is not add, update or remove.
Unexpected<ConferenceError> notUnderstood(const char* what, const std::string& why) {
  return unexpected(ConferenceError{kConferenceUnknown, std::string("A \"") + what +
                                                            "\" notification is not understood: " + why + "."});
}

}  // namespace

Expected<StreamNotification, ConferenceError> decodeStreamNotification(const nlohmann::json& data) {
  FieldReader fields(data);
  StreamNotification notification;
  notification.id = fields.string("id", true).value_or("");
  const auto status = fields.string("status", true).value_or("");
  if (!fields.ok()) return notUnderstood("stream", fields.failure());
  // "data" is looked up only after the required fields pass. A remove carries none, so each branch
  // checks for absence itself.
  const auto payload = data.find("data");
  if (status == "add") {
    notification.status = StreamNotification::Status::add;
    if (payload == data.end()) return notUnderstood("stream", "an added stream has no data");
    auto stream = decodeStreamInfo(*payload);
    if (!stream) return unexpected(stream.error());
    notification.stream = std::move(*stream);
  } else if (status == "update") {
    notification.status = StreamNotification::Status::update;
    if (payload == data.end()) return notUnderstood("stream", "an update has no data");
    FieldReader update(*payload);
    notification.field = update.string("field", true).value_or("");
    if (!update.ok()) return notUnderstood("stream", "its update: " + update.failure());
    // The value is kept as sent, of any JSON type; a missing "value" becomes JSON null rather than
    // a failure.
    notification.value = payload->value("value", nlohmann::json());
    // Only a whole-stream update carries a stream to decode. For other fields, such as
    // "audio.status", `stream` stays empty.
    if (notification.field == ".") {
      auto stream = decodeStreamInfo(notification.value);
      if (!stream) return unexpected(stream.error());
      notification.stream = std::move(*stream);
    }
  } else if (status == "remove") {
    notification.status = StreamNotification::Status::remove;
  } else {
    return notUnderstood("stream", "its status is not add, update or remove");
  }
  return notification;
}

Expected<ParticipantNotification, ConferenceError> decodeParticipantNotification(const nlohmann::json& data) {
  FieldReader fields(data);
  const auto action = fields.string("action", true).value_or("");
  if (!fields.ok()) return notUnderstood("participant", fields.failure());
  const auto payload = data.find("data");
  ParticipantNotification notification;
  if (action == "join") {
    if (payload == data.end()) return notUnderstood("participant", "a join has no data");
    auto participant = decodeParticipantInfo(*payload);
    if (!participant) return unexpected(participant.error());
    // `action` keeps its default, join, so it is not set on this branch.
    notification.participant = std::move(*participant);
  } else if (action == "leave") {
    notification.action = ParticipantNotification::Action::leave;
    // A leave's data is the participant id as a bare string, not an object, so only the id is
    // filled in.
    if (payload == data.end() || !payload->is_string()) return notUnderstood("participant", "a leave names no one");
    notification.participant.id = payload->get<std::string>();
  } else {
    return notUnderstood("participant", "its action is not join or leave");
  }
  return notification;
}

Expected<TextNotification, ConferenceError> decodeTextNotification(const nlohmann::json& data) {
  FieldReader fields(data);
  TextNotification text;
  // "from" and "to" are optional and read as empty when absent; only "message" is required.
  text.from = fields.string("from").value_or("");
  text.to = fields.string("to").value_or("");
  text.message = fields.string("message", true).value_or("");
  if (!fields.ok()) return notUnderstood("text", fields.failure());
  return text;
}

}  // namespace tzsdk::owt::protocol
