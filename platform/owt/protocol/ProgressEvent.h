#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/base/Expected.h"
#include "platform/owt/ConferenceError.h"
#include "platform/owt/protocol/SubscriptionMessages.h"

namespace tzsdk::owt::protocol {

// A "progress" notification, as the conference sends them:
//   {"id": <transport>, "status": "soac", "data": {"type": "answer", "sdp"}}
//   {"id": <transport>, "status": "soac", "data": {"type": "candidate", "candidate": "a=candidate:..."}}
//      (or the candidate as an object {"candidate", "sdpMid", "sdpMLineIndex"})
//   {"id": <transport>, "status": "ready"}                                the transport
//   {"id": <transport>, "sessionId": <subscription>, "status": "ready"}   the subscription
//   {"id": <transport>, "sessionId"?, "status": "error", "data": <reason>}
// Other statuses and signalling types ("rtp", "offer", "removed-candidates") are `other`.
struct ProgressEvent {
  enum class Kind { answer, candidate, ready, error, other };

  Kind kind = Kind::other;
  std::string transportId;
  std::optional<std::string> sessionId;  // ready and error of a subscription
  std::string sdp;                       // answer
  CandidateInfo candidate;               // candidate
  std::string message;                   // error: the server's reason
  std::string status;                    // as sent
};

// Fails (kConferenceUnknown) without an id or a status, or when an answer has no SDP or a
// candidate no text.
Expected<ProgressEvent, ConferenceError> decodeProgress(const nlohmann::json& data);

}  // namespace tzsdk::owt::protocol
