// The conference protocol's messages as pure functions, from tables of wire forms.
#include <gtest/gtest.h>

#include "platform/crypto/Base64.h"
#include "platform/owt/protocol/Acknowledgement.h"
#include "platform/owt/protocol/CodecNames.h"
#include "platform/owt/protocol/ConferenceErrorCode.h"
#include "platform/owt/protocol/ConferenceToken.h"
#include "platform/owt/protocol/LoginMessage.h"
#include "platform/owt/protocol/LoginResult.h"
#include "platform/owt/protocol/Notifications.h"
#include "platform/owt/protocol/ProgressEvent.h"
#include "platform/owt/protocol/SubscriptionMessages.h"

namespace tzsdk::owt::protocol {
namespace {

using nlohmann::json;

// Encodes at run time, so the tables below can write token payloads as readable JSON instead of
// pre-encoded text.
std::string base64(const std::string& text) { return crypto::Base64::encode(text); }

// Round trip through issue and parse. The token keeps its whole input in text so it can be sent on
// unchanged; the login message below sends the token exactly as received. signalingUrl puts the
// host into a wss URL with the socket.io path, EIO=4 and the websocket transport.
TEST(ConferenceToken, ReadsTheHostAndKeepsTheTextAsReceived) {
  const auto text = ConferenceToken::issue("conference.example.com:3004", true, "id-1", "secret-signature");
  const auto token = ConferenceToken::parse(text);
  ASSERT_TRUE(token.hasValue()) << token.error().message;
  EXPECT_EQ(token->text, text);
  EXPECT_EQ(token->host, "conference.example.com:3004");
  EXPECT_TRUE(token->secure);
  EXPECT_EQ(token->tokenId, "id-1");
  EXPECT_EQ(token->signature, "secret-signature");
  EXPECT_EQ(token->signalingUrl().value(), "wss://conference.example.com:3004/socket.io/?EIO=4&transport=websocket");

  const struct {
    const char* name;
    std::string json;
    std::string host;
    bool secure;
  } hosts[] = {
      {"an address with its scheme", R"({"host":"https://10.0.0.2:8080/","secure":false})", "10.0.0.2:8080", true},
      {"an IPv6 literal", R"({"host":"[::1]:443","secure":true})", "[::1]:443", true},
      {"secure not a truth value", R"({"host":"h","secure":"true"})", "h", false},
      {"secure absent", R"({"host":"h"})", "h", false},
      {"plain http", R"({"host":"http://h:80","secure":true})", "h:80", false},
  };
  // SCOPED_TRACE adds the row name to any failure. An ASSERT failure returns from the whole TEST
  // body, so the rows after a failing one go unchecked.
  for (const auto& c : hosts) {
    SCOPED_TRACE(c.name);
    const auto parsed = ConferenceToken::parse(base64(c.json));
    ASSERT_TRUE(parsed.hasValue()) << parsed.error().message;
    EXPECT_EQ(parsed->host, c.host);
    EXPECT_EQ(parsed->secure, c.secure);
  }
  // An insecure host is still a valid token: parse succeeds and only signalingUrl refuses. So
  // reading a token and deciding whether to connect are separate steps, with separate error codes.
  const auto insecure = ConferenceToken::parse(base64(R"({"host":"h:80","secure":false})")).value().signalingUrl();
  ASSERT_FALSE(insecure.hasValue());
  EXPECT_EQ(insecure.error().code, kConferenceNotSupported);
  EXPECT_EQ(insecure.error().message, "The conference server h:80 is not reached over TLS; this client only connects securely.");
}

// Every failure here carries kConferenceInvalidToken. The message names the first check that
// fails, in this order: Base64, JSON, JSON object, host present and non-empty text, then host
// shape. For example, the empty string stops at the Base64 stage. Unpadded Base64 is rejected
// there too. A numeric host reads as no host at all, like a missing one. A host with a path,
// fragment or user part is quoted back in the message.
TEST(ConferenceToken, FailsWithAReadableErrorForWhatIsNotAToken) {
  const struct {
    const char* name;
    std::string text;
    std::string message;
  } cases[] = {
      {"not Base64", "this is not a token!", "The conference token is not Base64 text."},
      {"Base64 without padding", "eyJob3N0IjoiaCJ9Cg", "The conference token is not Base64 text."},
      {"empty", "", "The conference token is not Base64 text."},
      {"Base64 of text", base64("hello"), "The conference token does not hold JSON."},
      {"Base64 of bytes", base64(std::string("\xff\xfe\x00", 3)), "The conference token does not hold JSON."},
      {"Base64 of a list", base64(R"(["host"])"), "The conference token does not hold a JSON object."},
      {"no host", base64(R"({"secure":true,"tokenId":"t","signature":"s"})"), "The conference token names no host."},
      {"empty host", base64(R"({"host":""})"), "The conference token names no host."},
      {"host a number", base64(R"({"host":3004})"), "The conference token names no host."},
      {"host with a path", base64(R"({"host":"h/evil"})"),
       "The conference token's host \"h/evil\" is not a host name with an optional port."},
      {"host with a fragment", base64(R"({"host":"h#x"})"),
       "The conference token's host \"h#x\" is not a host name with an optional port."},
      {"host with user information", base64(R"({"host":"user@h"})"),
       "The conference token's host \"user@h\" is not a host name with an optional port."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto token = ConferenceToken::parse(c.text);
    ASSERT_FALSE(token.hasValue());
    EXPECT_EQ(token.error().code, kConferenceInvalidToken);
    EXPECT_EQ(token.error().message, c.message);
  }
}

// The token string is copied unchanged into "token". The protocol is fixed at "1.2" and the sdk
// type at "C++". Only the sdk version comes from the caller. The runtime and os pairs become
// name/version objects.
TEST(LoginMessage, SendsTheTokenAsReceivedWithTheUserAgentAndProtocol) {
  const UserAgent agent{"0.0.1", {"webrtcbin", "1.22.0"}, {"Linux", "6.1.0"}};
  EXPECT_EQ(loginMessage("dG9rZW4=", agent),
            json::parse(R"({"token":"dG9rZW4=","protocol":"1.2","userAgent":{
              "sdk":{"type":"C++","version":"0.0.1"},
              "runtime":{"name":"webrtcbin","version":"1.22.0"},
              "os":{"name":"Linux","version":"6.1.0"}}})"));
  // forThisSystem reads the OS from the running machine, so this expectation holds only when the
  // test runs on Linux. The version is checked only for being non-empty, because it differs
  // between machines.
  const auto here = UserAgent::forThisSystem("0.0.1", {"webrtcbin", "1.22.0"});
  EXPECT_EQ(here.os.name, "Linux");
  EXPECT_FALSE(here.os.version.empty());
}

// A forward stream as the conference announces it.
json forwardStream() {
  // Fixture: one audio, one video and one data track, each with a primary format and optional
  // formats. The second optional audio format names only a codec this code has no enum value for,
  // and it carries no rate or channel count.
  return json::parse(R"({
    "id": "stream-1", "type": "forward", "data": false,
    "media": {"tracks": [
      {"id": "a1", "type": "audio", "source": "mic", "mid": "0",
       "format": {"codec": "opus", "sampleRate": 48000, "channelNum": 2},
       "optional": {"format": [{"codec": "pcmu", "sampleRate": 8000, "channelNum": 1}, {"codec": "iSAC"}]}},
      {"id": "v1", "type": "video", "source": "camera",
       "format": {"codec": "h264", "profile": "CB"},
       "parameters": {"resolution": {"width": 720, "height": 1280}, "framerate": 25, "bitrate": 2000},
       "optional": {"format": [{"codec": "h264", "profile": "B"}, {"codec": "vp8"}],
                    "parameters": {"resolution": [{"width": 360, "height": 640}], "framerate": [15]}}},
      {"id": "d1", "type": "data"}]},
    "info": {"owner": "publisher-1", "type": "webrtc", "attributes": {}}})");
}

// A track's "format" and "parameters" become settings, and its "optional" block becomes
// capabilities. AudioCodecParameters is read as codec, channel count, sample rate: channelNum 2
// and sampleRate 48000 give {opus, 2, 48000}. The unrecognised optional codec is kept as {unknown,
// 0, 0} rather than dropped, so the capability list keeps two entries. The data track adds nothing
// to the audio or video lists, which each hold one entry. Resolution 720 by 1280 is copied as
// sent, not reordered.
TEST(StreamInfo, MapsFormatsToSettingsAndOptionalFormatsToCapabilities) {
  const auto info = decodeStreamInfo(forwardStream());
  ASSERT_TRUE(info.hasValue()) << info.error().message;
  EXPECT_EQ(info->id, "stream-1");
  EXPECT_EQ(info->type, "forward");
  EXPECT_EQ(info->owner, "publisher-1");

  ASSERT_EQ(info->settings.audio.size(), 1u);
  EXPECT_EQ(info->settings.audio[0].codec, (AudioCodecParameters{AudioCodec::opus, 2, 48000}));
  ASSERT_EQ(info->settings.video.size(), 1u);
  EXPECT_EQ(info->settings.video[0].codec, (VideoCodecParameters{VideoCodec::h264, "CB"}));
  EXPECT_EQ(info->settings.video[0].resolution, (ui::Size{720, 1280}));
  EXPECT_EQ(info->settings.video[0].frameRate, 25);

  EXPECT_EQ(info->capabilities.audio.codecs,
            (std::vector<AudioCodecParameters>{{AudioCodec::pcmu, 1, 8000}, {AudioCodec::unknown, 0, 0}}));
  EXPECT_EQ(info->capabilities.video.codecs,
            (std::vector<VideoCodecParameters>{{VideoCodec::h264, "B"}, {VideoCodec::vp8, ""}}));
  ASSERT_EQ(info->capabilities.video.resolutions.size(), 1u);
  EXPECT_EQ(info->capabilities.video.resolutions[0], (ui::Size{360, 640}));

  // makeRemoteStream carries the decoded id, settings and capabilities. It attaches no media
  // stream at creation.
  const auto remote = makeRemoteStream(*info);
  EXPECT_EQ(remote->streamId(), "stream-1");
  EXPECT_EQ(remote->capabilities().video.codecs, info->capabilities.video.codecs);
  EXPECT_EQ(remote->settings().video[0].codec.name, VideoCodec::h264);
  EXPECT_EQ(remote->mediaStream(), nullptr);
}

// A null "media" reads as a stream with no tracks. A video track carrying only its type still
// counts as video, with default codec parameters and no capabilities.
TEST(StreamInfo, ReadsSparseStreamsAndRefusesMalformedOnes) {
  const auto noMedia = decodeStreamInfo(json{{"id", "m"}, {"type", "mixed"}, {"media", nullptr}});
  ASSERT_TRUE(noMedia.hasValue());
  EXPECT_FALSE(noMedia->hasAudio());
  EXPECT_FALSE(noMedia->hasVideo());
  const auto videoOnly = decodeStreamInfo(json::parse(R"({"id":"v","media":{"tracks":[{"type":"video"}]}})"));
  ASSERT_TRUE(videoOnly.hasValue());
  EXPECT_TRUE(videoOnly->hasVideo());
  EXPECT_EQ(videoOnly->settings.video[0].codec, VideoCodecParameters{});
  EXPECT_TRUE(videoOnly->capabilities.video.codecs.empty());

  // Copies the valid fixture and overwrites the value at one JSON pointer, so each bad case
  // differs from a good stream in exactly one place. Assigning through a json_pointer creates the
  // path if it is missing.
  const auto with = [](const char* pointer, json value) {
    auto stream = forwardStream();
    stream[json::json_pointer(pointer)] = std::move(value);
    return stream;
  };
  // Messages build up their context from the outside in. Before an id is known they start "A
  // stream"; after that they quote the id, then name the nested part ("its media", "a track", "its
  // audio format", "a resolution"), then the field. A missing id and an empty id get different
  // messages. Every case shares kConferenceUnknown.
  const struct {
    const char* name;
    json stream;
    std::string message;
  } cases[] = {
      {"not an object", json::array(), "A stream is not understood: it is not an object."},
      {"no id", json{{"type", "forward"}}, "A stream is not understood: \"id\" is missing."},
      {"empty id", json{{"id", ""}}, "A stream is not understood: its id is empty."},
      {"tracks not a list", with("/media/tracks", json::object()),
       "The stream \"stream-1\" is not understood: its media: \"tracks\" is not a list."},
      {"track without type", with("/media/tracks/0", json{{"id", "a"}}),
       "The stream \"stream-1\" is not understood: a track: \"type\" is missing."},
      {"codec a number", with("/media/tracks/0/format/codec", 3),
       "The stream \"stream-1\" is not understood: its audio format: \"codec\" is not a text."},
      {"resolution without height", with("/media/tracks/1/parameters/resolution", json{{"width", 1}}),
       "The stream \"stream-1\" is not understood: a resolution: \"height\" is missing."},
      {"optional formats not a list", with("/media/tracks/1/optional/format", json{{"codec", "h264"}}),
       "The stream \"stream-1\" is not understood: its optional formats: \"format\" is not a list."},
      {"owner a number", with("/info/owner", 1),
       "The stream \"stream-1\" is not understood: its info: \"owner\" is not a text."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto info = decodeStreamInfo(c.stream);
    ASSERT_FALSE(info.hasValue());
    EXPECT_EQ(info.error().code, kConferenceUnknown);
    EXPECT_EQ(info.error().message, c.message);
  }
}

// A login answer is a two-element list of status and data. A participant or stream that fails to
// decode is skipped, not fatal. Its message goes into skipped: participants first, then streams,
// as the expected order shows. Here the second participant lacks an id and the second stream has a
// numeric id. permission is kept as raw JSON, and an empty views list is accepted.
TEST(LoginResult, MapsTheRoomToTheConferenceInfo) {
  const auto ack = json::array({"ok", json{{"id", "participant-1"},
                                           {"user", "user-1"},
                                           {"role", "viewer"},
                                           {"permission", {{"subscribe", {{"audio", true}}}}},
                                           {"reconnectionTicket", "dGlja2V0"},
                                           {"room",
                                            {{"id", "room-1"},
                                             {"views", json::array()},
                                             {"participants",
                                              {{{"id", "participant-1"}, {"role", "viewer"}, {"user", "user-1"}},
                                               {{"role", "presenter"}}}},
                                             {"streams", {forwardStream(), {{"id", 5}}}}}}}});
  const auto result = decodeLoginAck(ack);
  ASSERT_TRUE(result.hasValue()) << result.error().message;
  EXPECT_EQ(result->participantId, "participant-1");
  EXPECT_EQ(result->user, "user-1");
  EXPECT_EQ(result->role, "viewer");
  EXPECT_EQ(result->permission, (json{{"subscribe", {{"audio", true}}}}));
  EXPECT_EQ(result->reconnectionTicket, "dGlja2V0");
  EXPECT_EQ(result->roomId, "room-1");
  EXPECT_EQ(result->participants, (std::vector<ParticipantInfo>{{"participant-1", "viewer", "user-1"}}));
  ASSERT_EQ(result->streams.size(), 1u);
  EXPECT_EQ(result->skipped, (std::vector<std::string>{
                                 "A participant is not understood: \"id\" is missing.",
                                 "A stream is not understood: \"id\" is not a text."}));

  // roomId becomes conferenceId and each decoded stream becomes a remote stream. The capabilities
  // carry through: the fixture's two optional video formats give two codecs.
  const auto info = toConferenceInfo(*result);
  EXPECT_EQ(info.conferenceId, "room-1");
  ASSERT_EQ(info.remoteStreams.size(), 1u);
  EXPECT_EQ(info.remoteStreams[0]->streamId(), "stream-1");
  EXPECT_EQ(info.remoteStreams[0]->capabilities().video.codecs.size(), 2u);
}

// A refusal takes its reason from a text, or from an object's "message" or "description"; with
// none it gets a fixed text. Refusals and shape errors alike use kConferenceUnknown. A non-list or
// empty list is not understood, and any status other than the success words is an unknown status.
// "ok" with no data fails as "not an object". Errors inside the room are reported under the room's
// own prefix.
TEST(LoginResult, RefusalsAndAnswersNotUnderstoodAreErrors) {
  const struct {
    const char* name;
    json ack;
    std::string message;
  } cases[] = {
      {"refused with a text", json::array({"error", "Invalid token"}), "Invalid token"},
      {"refused with an object", json::array({"error", {{"code", 1}, {"message", "Room is full"}}}), "Room is full"},
      {"refused with a description", json::array({"error", {{"description", "Bad"}}}), "Bad"},
      {"refused without reason", json::array({"error"}), "The server gave no reason."},
      {"not a list", json{{"status", "ok"}}, "The server's answer to \"login\" is not understood."},
      {"empty list", json::array(), "The server's answer to \"login\" is not understood."},
      {"unknown status", json::array({"maybe", json::object()}), "The server answered \"login\" with an unknown status."},
      {"ok without data", json::array({"ok"}), "The login answer is not understood: it is not an object."},
      {"no participant id", json::array({"ok", {{"room", {{"id", "r"}}}}}),
       "The login answer is not understood: \"id\" is missing."},
      {"no room", json::array({"ok", {{"id", "p"}}}), "The login answer is not understood: \"room\" is missing."},
      {"room without id", json::array({"ok", {{"id", "p"}, {"room", json::object()}}}),
       "The login answer's room is not understood: \"id\" is missing."},
      {"streams not a list", json::array({"ok", {{"id", "p"}, {"room", {{"id", "r"}, {"streams", "x"}}}}}),
       "The login answer's room is not understood: \"streams\" is not a list."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = decodeLoginAck(c.ack);
    ASSERT_FALSE(result.hasValue());
    EXPECT_EQ(result.error().code, kConferenceUnknown);
    EXPECT_EQ(result.error().message, c.message);
  }
  // Older servers say "success".
  EXPECT_TRUE(decodeAck(json::array({"success"}), "logout").hasValue());
  // An ok answer without data yields a null JSON value, not an error.
  EXPECT_EQ(decodeAck(json::array({"ok"}), "logout").value(), json());
}

// The arguments are stream id, audio mid and video mid. An empty mid leaves out that track, and
// audio is listed before video. With both mids empty, or an empty stream id, nothing is built and
// kConferenceInvalidParam is returned.
TEST(SubscriptionMessages, NameTheOffersMidsAndReadTheAcknowledgement) {
  EXPECT_EQ(subscribeMessage({"stream-1", "0", "1"}).value(), json::parse(R"({
    "media": {"tracks": [{"type": "audio", "mid": "0", "from": "stream-1"},
                         {"type": "video", "mid": "1", "from": "stream-1"}]},
    "transport": {"type": "webrtc"}})"));
  EXPECT_EQ(subscribeMessage({"s", "", "video0"}).value()["media"]["tracks"],
            json::parse(R"([{"type": "video", "mid": "video0", "from": "s"}])"));
  EXPECT_EQ(subscribeMessage({"s", "", ""}).error().code, kConferenceInvalidParam);
  EXPECT_EQ(subscribeMessage({"", "0", "1"}).error().code, kConferenceInvalidParam);

  // A subscribe answer needs both "id" and "transportId". A refusal's text becomes the error
  // message word for word.
  EXPECT_EQ(decodeSubscribeAck(json::array({"ok", {{"id", "sub-1"}, {"transportId", "t-1"}}})).value(),
            (SubscriptionResult{"sub-1", "t-1"}));
  EXPECT_EQ(decodeSubscribeAck(json::array({"error", "Target video stream does NOT exist"})).error().message,
            "Target video stream does NOT exist");
  EXPECT_EQ(decodeSubscribeAck(json::array({"ok", {{"id", "sub-1"}}})).error().message,
            "The subscribe answer is not understood: \"transportId\" is missing.");

  EXPECT_EQ(soacOfferMessage("t-1", "v=0\r\n"),
            json::parse(R"({"id": "t-1", "signaling": {"type": "offer", "sdp": "v=0\r\n"}})"));
  // The candidate is passed without the "a=" prefix and sent with it. decodeProgress strips that
  // prefix again on the way in, as its table shows. CandidateInfo is read as candidate line,
  // sdpMid, sdpMLineIndex.
  EXPECT_EQ(soacCandidateMessage("t-1", {"candidate:1 1 UDP 2122252543 192.0.2.7 50000 typ host", "0", 0}),
            json::parse(R"({"id": "t-1", "signaling": {"type": "candidate", "candidate": {
              "candidate": "a=candidate:1 1 UDP 2122252543 192.0.2.7 50000 typ host",
              "sdpMid": "0", "sdpMLineIndex": 0}}})"));
  // Unsubscribing needs only the subscription id.
  EXPECT_EQ(unsubscribeMessage("sub-1"), (json{{"id", "sub-1"}}));
}

// Status "soac" with data type answer or candidate, "ready" and "error" each get their own kind.
// Other statuses, and soac types such as "removed-candidates", become Kind::other rather than
// failing. A candidate may come as a bare line or as an object, and "a=" is removed in both forms.
// sessionId is set only when the event carries one. An error without data gets a fixed message.
TEST(ProgressEvent, ReadsEachStatusTheConferenceSends) {
  using Kind = ProgressEvent::Kind;
  const struct {
    const char* name;
    std::string text;
    Kind kind;
    std::optional<std::string> sessionId;
    std::string detail;  // sdp, candidate or message
  } cases[] = {
      {"answer", R"({"id":"t","status":"soac","data":{"type":"answer","sdp":"v=0"}})", Kind::answer, {}, "v=0"},
      {"candidate line", R"({"id":"t","status":"soac","data":{"type":"candidate","candidate":"a=candidate:1 1 udp 1 h 9 typ host"}})",
       Kind::candidate, {}, "candidate:1 1 udp 1 h 9 typ host"},
      {"candidate object",
       R"({"id":"t","status":"soac","data":{"type":"candidate","candidate":{"candidate":"candidate:2","sdpMid":"1","sdpMLineIndex":1}}})",
       Kind::candidate, {}, "candidate:2"},
      {"transport ready", R"({"id":"t","status":"ready"})", Kind::ready, {}, ""},
      {"subscription ready", R"({"id":"t","sessionId":"sub","status":"ready"})", Kind::ready, "sub", ""},
      {"subscription error", R"({"id":"t","sessionId":"sub","status":"error","data":"Ice procedure failed."})",
       Kind::error, "sub", "Ice procedure failed."},
      {"error without reason", R"({"id":"t","status":"error"})", Kind::error, {},
       "The conference reported an error without a reason."},
      {"rtp", R"({"id":"t","status":"rtp","data":{}})", Kind::other, {}, ""},
      {"removed candidates", R"({"id":"t","status":"soac","data":{"type":"removed-candidates","candidates":[]}})",
       Kind::other, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto event = decodeProgress(json::parse(c.text));
    ASSERT_TRUE(event.hasValue()) << event.error().message;
    EXPECT_EQ(event->transportId, "t");
    EXPECT_EQ(event->kind, c.kind);
    EXPECT_EQ(event->sessionId, c.sessionId);
    // Picks the field that holds the detail for each kind. Ready and other rows expect an empty
    // message.
    const auto detail = c.kind == Kind::answer      ? event->sdp
                        : c.kind == Kind::candidate ? event->candidate.candidate
                                                    : event->message;
    EXPECT_EQ(detail, c.detail);
  }
  // The object form also keeps sdpMid and sdpMLineIndex, with the prefix removed from the line.
  const auto object = decodeProgress(json::parse(
      R"({"id":"t","status":"soac","data":{"type":"candidate","candidate":{"candidate":"a=candidate:2","sdpMid":"1","sdpMLineIndex":1}}})"));
  EXPECT_EQ(object->candidate, (CandidateInfo{"candidate:2", "1", 1}));

  // Every one of these must fail. They are: not an object, missing or non-text id, missing status,
  // soac without data, data without a type, an answer without sdp, a candidate that is missing or
  // lacks its line, and an sdpMLineIndex that is negative or fractional, so the index must be a
  // non-negative integer. Unlike the removed-candidates case, soac data without any type is an
  // error.
  const char* malformed[] = {
      R"([])",
      R"({"status":"ready"})",
      R"({"id":"t"})",
      R"({"id":1,"status":"ready"})",
      R"({"id":"t","status":"soac"})",
      R"({"id":"t","status":"soac","data":{"sdp":"v=0"}})",
      R"({"id":"t","status":"soac","data":{"type":"answer"}})",
      R"({"id":"t","status":"soac","data":{"type":"candidate"}})",
      R"({"id":"t","status":"soac","data":{"type":"candidate","candidate":{"sdpMid":"0"}}})",
      R"({"id":"t","status":"soac","data":{"type":"candidate","candidate":{"candidate":"c","sdpMLineIndex":-1}}})",
      R"({"id":"t","status":"soac","data":{"type":"candidate","candidate":{"candidate":"c","sdpMLineIndex":0.5}}})",
  };
  // Only the code is checked here, since the messages for these inputs are not fixed by this test.
  for (const auto* text : malformed) {
    SCOPED_TRACE(text);
    const auto event = decodeProgress(json::parse(text));
    ASSERT_FALSE(event.hasValue());
    EXPECT_EQ(event.error().code, kConferenceUnknown);
  }
}

// "add" must carry a full stream in "data", and "remove" carries none.
TEST(Notifications, ReadStreamParticipantAndTextNotifications) {
  const auto added = decodeStreamNotification(json{{"id", "stream-1"}, {"status", "add"}, {"data", forwardStream()}});
  ASSERT_TRUE(added.hasValue()) << added.error().message;
  EXPECT_EQ(added->status, StreamNotification::Status::add);
  ASSERT_TRUE(added->stream.has_value());
  EXPECT_EQ(added->stream->id, "stream-1");

  const auto removed = decodeStreamNotification(json{{"id", "stream-1"}, {"status", "remove"}});
  ASSERT_TRUE(removed.hasValue());
  EXPECT_EQ(removed->status, StreamNotification::Status::remove);
  EXPECT_FALSE(removed->stream.has_value());

  // An update for a named field keeps the field path and its value as text.
  const auto muted = decodeStreamNotification(
      json{{"id", "stream-1"}, {"status", "update"}, {"data", {{"field", "video.status"}, {"value", "inactive"}}}});
  ASSERT_TRUE(muted.hasValue());
  EXPECT_EQ(muted->field, "video.status");
  EXPECT_EQ(muted->value, "inactive");
  // Field "." means the value is a whole stream. It is decoded into stream, so the replacement
  // goes through the same checks as an added one.
  const auto replaced = decodeStreamNotification(
      json{{"id", "stream-1"}, {"status", "update"}, {"data", {{"field", "."}, {"value", forwardStream()}}}});
  ASSERT_TRUE(replaced.hasValue());
  EXPECT_EQ(replaced->stream->settings.video.size(), 1u);

  // Rejected: not an object, no id, an unknown status, add without data, add whose stream has no
  // id, update data that is not an object, and "." with a value that is not a stream.
  const json malformedStreams[] = {
      json::array(),
      json{{"status", "remove"}},
      json{{"id", "s"}, {"status", "gone"}},
      json{{"id", "s"}, {"status", "add"}},
      json{{"id", "s"}, {"status", "add"}, {"data", {{"type", "forward"}}}},
      json{{"id", "s"}, {"status", "update"}, {"data", "x"}},
      json{{"id", "s"}, {"status", "update"}, {"data", {{"field", "."}, {"value", 1}}}},
  };
  for (const auto& data : malformedStreams) {
    SCOPED_TRACE(data.dump());
    EXPECT_FALSE(decodeStreamNotification(data).hasValue());
  }

  // A join carries a full participant object in "data".
  const auto joined = decodeParticipantNotification(
      json{{"action", "join"}, {"data", {{"id", "p2"}, {"role", "presenter"}, {"user", "u2"}}}});
  ASSERT_TRUE(joined.hasValue());
  EXPECT_EQ(joined->action, ParticipantNotification::Action::join);
  EXPECT_EQ(joined->participant, (ParticipantInfo{"p2", "presenter", "u2"}));
  // A leave carries only the participant id as text. An object in its place is refused, and so is
  // an unknown action.
  const auto left = decodeParticipantNotification(json{{"action", "leave"}, {"data", "p2"}});
  ASSERT_TRUE(left.hasValue());
  EXPECT_EQ(left->action, ParticipantNotification::Action::leave);
  EXPECT_EQ(left->participant.id, "p2");
  EXPECT_FALSE(decodeParticipantNotification(json{{"action", "leave"}, {"data", {{"id", "p2"}}}}).hasValue());
  EXPECT_FALSE(decodeParticipantNotification(json{{"action", "wave"}}).hasValue());

  // All three fields are needed. Non-ASCII text passes through unchanged.
  EXPECT_EQ(decodeTextNotification(json{{"from", "p2"}, {"to", "all"}, {"message", "你好"}}).value(),
            (TextNotification{"p2", "all", "你好"}));
  EXPECT_FALSE(decodeTextNotification(json{{"from", "p2"}}).hasValue());
}

// Lookup matches exact lower-case names: "OPUS" is unknown. Names outside the enums, such as aac
// or av1, map to unknown rather than failing, which is how the fixture's unrecognised optional
// codec became AudioCodec::unknown. nameOf goes the other way, and unknown has the name "unknown".
TEST(CodecNames, FollowTheProtocolsLowerCaseNames) {
  EXPECT_EQ(audioCodecNamed("opus"), AudioCodec::opus);
  EXPECT_EQ(audioCodecNamed("pcmu"), AudioCodec::pcmu);
  EXPECT_EQ(audioCodecNamed("pcma"), AudioCodec::pcma);
  EXPECT_EQ(audioCodecNamed("g722"), AudioCodec::g722);
  EXPECT_EQ(audioCodecNamed("OPUS"), AudioCodec::unknown);
  EXPECT_EQ(audioCodecNamed("aac"), AudioCodec::unknown);
  EXPECT_EQ(videoCodecNamed("h264"), VideoCodec::h264);
  EXPECT_EQ(videoCodecNamed("h265"), VideoCodec::h265);
  EXPECT_EQ(videoCodecNamed("vp8"), VideoCodec::vp8);
  EXPECT_EQ(videoCodecNamed("vp9"), VideoCodec::vp9);
  EXPECT_EQ(videoCodecNamed("av1"), VideoCodec::unknown);
  EXPECT_EQ(nameOf(AudioCodec::opus), "opus");
  EXPECT_EQ(nameOf(VideoCodec::h264), "h264");
  EXPECT_EQ(nameOf(VideoCodec::unknown), "unknown");
}

}  // namespace
}  // namespace tzsdk::owt::protocol
