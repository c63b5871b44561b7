#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/base/Expected.h"
#include "platform/owt/ConferenceError.h"

namespace tzsdk::owt::protocol {

// A subscription over WebRTC: the client makes its receive-only offer first, then names the
// offer's mids here. An empty mid leaves that kind out.
struct SubscriptionRequest {
  std::string streamId;
  std::string audioMid;
  std::string videoMid;
};

// What "subscribe" is acknowledged with: the subscription's id (the session id of later
// "progress" events) and the transport that "soac" names.
struct SubscriptionResult {
  std::string id;
  std::string transportId;
  bool operator==(const SubscriptionResult&) const = default;
};

// One ICE candidate as the signalling carries it; `candidate` without the "a=" prefix.
struct CandidateInfo {
  std::string candidate;
  std::optional<std::string> sdpMid;
  std::optional<int> sdpMLineIndex;
  bool operator==(const CandidateInfo&) const = default;
};

// {"media": {"tracks": [{"type": "audio", "mid", "from": <stream id>}, {"type": "video", ...}]},
//  "transport": {"type": "webrtc"}}. Fails (kConferenceInvalidParam) without a stream id or
// without any mid.
Expected<nlohmann::json, ConferenceError> subscribeMessage(const SubscriptionRequest& request);
// ["ok", {"id", "transportId"}] or a refusal.
Expected<SubscriptionResult, ConferenceError> decodeSubscribeAck(const nlohmann::json& arguments);

// {"id": <transport id>, "signaling": {"type": "offer", "sdp": ...}}
nlohmann::json soacOfferMessage(const std::string& transportId, const std::string& sdp);
// {"id": <transport id>, "signaling": {"type": "candidate", "candidate": {"candidate":
// "a=candidate:...", "sdpMid", "sdpMLineIndex"}}}, as the toolkit's clients write it.
nlohmann::json soacCandidateMessage(const std::string& transportId, const CandidateInfo& candidate);

// {"id": <subscription id>}
nlohmann::json unsubscribeMessage(const std::string& subscriptionId);

}  // namespace tzsdk::owt::protocol
