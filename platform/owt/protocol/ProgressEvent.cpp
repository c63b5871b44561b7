/*
 * Decodes "progress" notifications, which carry a transport's SDP answer, its ICE candidates, its
 * readiness or an error. decodeProgress requires the id and the status, then branches on the
 * status. For "soac" it branches again on the signalling type, and candidateOf accepts either a
 * bare candidate line or an object. Statuses and signalling types it does not recognise decode
 * successfully with kind `other` rather than failing.
 */
#include "platform/owt/protocol/ProgressEvent.h"

#include "platform/owt/protocol/ConferenceErrorCode.h"
#include "platform/owt/protocol/detail/FieldReader.h"

namespace tzsdk::owt::protocol {
namespace {

using detail::FieldReader;

ConferenceError notUnderstood(const std::string& why) {
  return {kConferenceUnknown, "A progress notification is not understood: " + why + "."};
}

// Strips "a=" only at the very start, so "a=candidate:1 ..." becomes "candidate:1 ...". A line
// without the prefix is returned unchanged.
std::string withoutAttributePrefix(std::string line) {
  if (line.rfind("a=", 0) == 0) line.erase(0, 2);
  return line;
}

Expected<CandidateInfo, ConferenceError> candidateOf(const nlohmann::json& signaling) {
  const auto it = signaling.find("candidate");
  // A candidate sent as text carries no mid or m-line index, so both stay empty.
  if (it != signaling.end() && it->is_string()) return CandidateInfo{withoutAttributePrefix(it->get<std::string>()), {}, {}};
  FieldReader outer(signaling);
  const auto* object = outer.object("candidate", true);
  if (!outer.ok()) return unexpected(notUnderstood("its candidate: " + outer.failure()));
  FieldReader fields(*object);
  CandidateInfo candidate;
  candidate.candidate = withoutAttributePrefix(fields.string("candidate", true).value_or(""));
  candidate.sdpMid = fields.string("sdpMid");
  if (const auto index = fields.number("sdpMLineIndex")) {
    // Rejects negative, fractional or over-1024 indexes before the cast, so the cast only sees
    // values an int holds. For example, 2.5 fails because it differs from its cast, 2.
    if (*index < 0 || *index > 1024 || *index != static_cast<int>(*index)) {
      return unexpected(notUnderstood("its candidate's m-line index is not a small whole number"));
    }
    candidate.sdpMLineIndex = static_cast<int>(*index);
  }
  if (!fields.ok()) return unexpected(notUnderstood("its candidate: " + fields.failure()));
  return candidate;
}

// Takes the data itself when it is text. Otherwise it takes the first text among "message",
// "reason" and "description", in that order. Otherwise, and also for a null or absent body, it
// returns the fixed sentence.
std::string reasonOf(const nlohmann::json* data) {
  if (data && data->is_string()) return data->get<std::string>();
  if (data && data->is_object()) {
    for (const char* key : {"message", "reason", "description"}) {
      const auto it = data->find(key);
      if (it != data->end() && it->is_string()) return it->get<std::string>();
    }
  }
  return "The conference reported an error without a reason.";
}

}  // namespace

Expected<ProgressEvent, ConferenceError> decodeProgress(const nlohmann::json& data) {
  FieldReader fields(data);
  ProgressEvent event;
  event.transportId = fields.string("id", true).value_or("");
  event.status = fields.string("status", true).value_or("");
  event.sessionId = fields.string("sessionId");
  if (!fields.ok()) return unexpected(notUnderstood(fields.failure()));
  const auto payload = data.find("data");
  // A null "data" counts as absent, so reasonOf and the soac check treat it the same as no data.
  const nlohmann::json* body = payload != data.end() && !payload->is_null() ? &*payload : nullptr;

  if (event.status == "ready") {
    event.kind = ProgressEvent::Kind::ready;
  } else if (event.status == "error") {
    event.kind = ProgressEvent::Kind::error;
    event.message = reasonOf(body);
  } else if (event.status == "soac") {
    // Unlike an error's reason, soac signalling must be an object, or the whole notification
    // fails.
    if (!body || !body->is_object()) return unexpected(notUnderstood("its signalling is not an object"));
    FieldReader signaling(*body);
    const auto type = signaling.string("type", true).value_or("");
    if (!signaling.ok()) return unexpected(notUnderstood("its signalling: " + signaling.failure()));
    if (type == "answer") {
      event.kind = ProgressEvent::Kind::answer;
      event.sdp = signaling.string("sdp", true).value_or("");
      if (!signaling.ok()) return unexpected(notUnderstood("its answer: " + signaling.failure()));
    } else if (type == "candidate") {
      auto candidate = candidateOf(*body);
      if (!candidate) return unexpected(candidate.error());
      event.kind = ProgressEvent::Kind::candidate;
      event.candidate = std::move(*candidate);
    }
  }
  return event;
}

}  // namespace tzsdk::owt::protocol
