/*
 * Builds the outgoing "subscribe", "soac" and "unsubscribe" payloads and decodes the "subscribe"
 * acknowledgement. The acknowledgement's transport id is what the soac messages are addressed to.
 * Its subscription id is what unsubscribe names.
 */
#include "platform/owt/protocol/SubscriptionMessages.h"

#include "platform/owt/protocol/Acknowledgement.h"
#include "platform/owt/protocol/ConferenceErrorCode.h"
#include "platform/owt/protocol/SignalingNames.h"
#include "platform/owt/protocol/detail/FieldReader.h"

namespace tzsdk::owt::protocol {

Expected<nlohmann::json, ConferenceError> subscribeMessage(const SubscriptionRequest& request) {
  if (request.streamId.empty()) {
    return unexpected(ConferenceError{kConferenceInvalidParam, "A subscription needs a stream id."});
  }
  // Checked before building, so a request with a stream id but no mid fails with
  // kConferenceInvalidParam instead of sending an empty track list.
  if (request.audioMid.empty() && request.videoMid.empty()) {
    return unexpected(ConferenceError{kConferenceInvalidParam, "A subscription needs audio or video."});
  }
  // Audio comes before video, and each track names the same stream in "from".
  auto tracks = nlohmann::json::array();
  if (!request.audioMid.empty()) {
    tracks.push_back({{"type", "audio"}, {"mid", request.audioMid}, {"from", request.streamId}});
  }
  if (!request.videoMid.empty()) {
    tracks.push_back({{"type", "video"}, {"mid", request.videoMid}, {"from", request.streamId}});
  }
  return nlohmann::json{{"media", {{"tracks", std::move(tracks)}}}, {"transport", {{"type", "webrtc"}}}};
}

Expected<SubscriptionResult, ConferenceError> decodeSubscribeAck(const nlohmann::json& arguments) {
  auto data = decodeAck(arguments, kSubscribe);
  // A failure from decodeAck is passed on unchanged. Only an "ok" payload lacking a text "id" or
  // "transportId" becomes kConferenceUnknown here.
  if (!data) return unexpected(data.error());
  detail::FieldReader fields(*data);
  SubscriptionResult result;
  result.id = fields.string("id", true).value_or("");
  result.transportId = fields.string("transportId", true).value_or("");
  if (!fields.ok()) {
    return unexpected(
        ConferenceError{kConferenceUnknown, "The subscribe answer is not understood: " + fields.failure() + "."});
  }
  return result;
}

nlohmann::json soacOfferMessage(const std::string& transportId, const std::string& sdp) {
  return {{"id", transportId}, {"signaling", {{"type", "offer"}, {"sdp", sdp}}}};
}

nlohmann::json soacCandidateMessage(const std::string& transportId, const CandidateInfo& candidate) {
  // Restores the "a=" prefix that CandidateInfo holds without, so "candidate:1 ..." is sent as
  // "a=candidate:1 ...". Mid and index are written only when set.
  nlohmann::json line = {{"candidate", "a=" + candidate.candidate}};
  if (candidate.sdpMid) line["sdpMid"] = *candidate.sdpMid;
  if (candidate.sdpMLineIndex) line["sdpMLineIndex"] = *candidate.sdpMLineIndex;
  return {{"id", transportId}, {"signaling", {{"type", "candidate"}, {"candidate", std::move(line)}}}};
}

nlohmann::json unsubscribeMessage(const std::string& subscriptionId) { return {{"id", subscriptionId}}; }

}  // namespace tzsdk::owt::protocol
