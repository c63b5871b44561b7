// Reading session descriptions without GStreamer, and checking an answer against its offer.
#include <string>

#include <gtest/gtest.h>

#include "platform/webrtc/SdpSummary.h"
#include "platform/webrtc/detail/RejectedSections.h"

namespace tzsdk {
namespace {

using webrtc::checkAnswerFits;
using webrtc::readSdp;
using Kind = webrtc::RtcError::Kind;

// An offer as the receiving role makes it: Opus then PCMU, H.264 bundled.
const std::string kOffer =
    "v=0\r\n"
    "o=- 1 0 IN IP4 0.0.0.0\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=group:BUNDLE audio0 video1\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111 0\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=mid:audio0\r\n"
    "a=recvonly\r\n"
    "a=fingerprint:sha-256 AA:BB\r\n"
    "a=rtpmap:111 OPUS/48000/2\r\n"
    "a=fmtp:111 minptime=10;useinbandfec=1\r\n"
    "a=rtpmap:0 PCMU/8000\r\n"
    "a=candidate:1 1 UDP 2015363327 192.0.2.7 50000 typ host\r\n"
    "m=video 0 UDP/TLS/RTP/SAVPF 96\r\n"
    "a=mid:video1\r\n"
    "a=bundle-only\r\n"
    "a=recvonly\r\n"
    "a=rtpmap:96 H264/90000\r\n"
    "a=fmtp:96 packetization-mode=1;profile-level-id=42e032\r\n";

// Builds an answer with bare LF line ends and a fingerprint only at session level. The audio
// m-line lists `audioFormats` while the rtpmap for 111 is always present. The video m-line always
// offers 96 and takes the caller's rtpmap line, so each case changes just one thing.
std::string answerWith(std::string audioFormats, std::string videoRtpmap) {
  return "v=0\n"
         "o=- 2 0 IN IP4 0.0.0.0\n"
         "s=-\n"
         "t=0 0\n"
         "a=fingerprint:sha-256 CC:DD\n"
         "m=audio 9 UDP/TLS/RTP/SAVPF " +
         audioFormats +
         "\n"
         "a=mid:audio0\n"
         "a=rtpmap:111 OPUS/48000/2\n"
         "m=video 9 UDP/TLS/RTP/SAVPF 96\n"
         "a=mid:video1\n" +
         videoRtpmap + "\n";
}

// The offer is the CRLF form, so this checks the reader on a full description with session-level
// bundle, per-section fingerprint, fmtp and a candidate.
TEST(SdpSummary, ReadsTheMediaTheConnectionNeeds) {
  const auto summary = readSdp(kOffer);
  ASSERT_TRUE(summary) << summary.error().description();
  ASSERT_EQ(summary->media.size(), 2u);
  EXPECT_EQ(summary->bundle, (std::vector<std::string>{"audio0", "video1"}));
  const auto& audio = summary->media[0];
  EXPECT_EQ(audio.kind, "audio");
  EXPECT_EQ(audio.mid, "audio0");
  EXPECT_EQ(audio.direction, "recvonly");
  // Codecs come in m-line format order with fmtp joined by payload type. An rtpmap without a
  // channel count, as for PCMU, gives 0 channels and an empty fmtp.
  EXPECT_EQ(audio.codecs,
            (std::vector<webrtc::SdpCodec>{{111, "OPUS", 48000, 2, "minptime=10;useinbandfec=1"},
                                           {0, "PCMU", 8000, 0, ""}}));
  // Candidates are kept as the attribute text without the leading "a=".
  EXPECT_EQ(audio.candidates,
            (std::vector<std::string>{"candidate:1 1 UDP 2015363327 192.0.2.7 50000 typ host"}));
  // For media 0 the fingerprint comes from inside its own section, since the offer has none at
  // session level.
  EXPECT_EQ(summary->fingerprintOf(0), "sha-256 AA:BB");
  const auto& video = summary->media[1];
  EXPECT_EQ(video.port, 0);
  EXPECT_TRUE(video.bundleOnly);
  // Port 0 alone would mean refused; the bundle-only attribute is what keeps this section live.
  EXPECT_FALSE(video.rejected()) << "port 0 with bundle-only is bundled, not refused";
  EXPECT_EQ(video.codecs.at(0).fmtp, "packetization-mode=1;profile-level-id=42e032");
  EXPECT_EQ(summary->indexOfMid("video1"), 1);
  // An unknown mid gives -1, not an error.
  EXPECT_EQ(summary->indexOfMid("data"), -1);
}

// Each input must be refused with invalidSdp and a non-empty message. The cases cover ordering (v=
// first), a lowercase type letter, port above 65535, payload types outside 0 to 127, and rtpmap or
// fmtp fields that are not numbers.
TEST(SdpSummary, RefusesWhatIsNoSessionDescription) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"not sdp", "hello"},
      {"json", R"({"type":"answer","sdp":"v=0"})"},
      {"version later", "o=- 1 0 IN IP4 0.0.0.0\r\nv=0\r\n"},
      {"line without letter", "v=0\r\nno equals sign\r\n"},
      {"capital letter", "v=0\r\nM=audio 9 RTP/AVP 0\r\n"},
      {"m-line without port", "v=0\r\nm=audio\r\n"},
      {"port out of range", "v=0\r\nm=audio 70000 RTP/AVP 0\r\n"},
      {"payload type not a number", "v=0\r\nm=audio 9 RTP/AVP opus\r\n"},
      {"payload type out of range", "v=0\r\nm=audio 9 RTP/AVP 200\r\n"},
      {"rtpmap without clock", "v=0\r\nm=audio 9 RTP/AVP 111\r\na=rtpmap:111 OPUS\r\n"},
      {"rtpmap clock not a number", "v=0\r\nm=audio 9 RTP/AVP 111\r\na=rtpmap:111 OPUS/fast\r\n"},
      {"fmtp type not a number",
       "v=0\r\nm=video 9 RTP/AVP 96\r\na=fmtp:x packetization-mode=1\r\n"},
  };
  for (const auto& c : cases) {
    const auto summary = readSdp(c.text);
    ASSERT_FALSE(summary) << c.name;
    EXPECT_EQ(summary.error().kind, Kind::invalidSdp) << c.name;
    EXPECT_FALSE(summary.error().message.empty()) << c.name;
  }
}

// Each answer is read first and then checked against kOffer. `kind` only matters where `fits` is
// false. Case-insensitive codec names, static PCMU with no rtpmap and a refused video with an
// unoffered format all fit. A different clock rate, a missing section or swapped kinds do not.
TEST(SdpSummary, AnAnswerMayOnlyNameWhatTheOfferOffered) {
  const auto offer = readSdp(kOffer);
  ASSERT_TRUE(offer);
  const struct {
    const char* name;
    std::string answer;
    bool fits;
    Kind kind;
  } cases[] = {
      {"offered codecs", answerWith("111", "a=rtpmap:96 H264/90000"), true,
       Kind::incompatibleAnswer},
      {"static PCMU without rtpmap", answerWith("0", "a=rtpmap:96 H264/90000"), true,
       Kind::incompatibleAnswer},
      {"name case differs", answerWith("111", "a=rtpmap:96 h264/90000"), true,
       Kind::incompatibleAnswer},
      {"codec not offered", answerWith("111", "a=rtpmap:96 VP8/90000"), false,
       Kind::incompatibleAnswer},
      {"payload type not offered", answerWith("8", "a=rtpmap:96 H264/90000"), false,
       Kind::incompatibleAnswer},
      {"other clock rate", answerWith("111", "a=rtpmap:96 H264/48000"), false,
       Kind::incompatibleAnswer},
      {"m-line missing",
       "v=0\na=fingerprint:sha-256 CC:DD\nm=audio 9 UDP/TLS/RTP/SAVPF 111\na=rtpmap:111 "
       "OPUS/48000/2\n",
       false, Kind::incompatibleAnswer},
      {"kinds swapped",
       "v=0\na=fingerprint:sha-256 CC:DD\nm=video 9 UDP/TLS/RTP/SAVPF 96\na=rtpmap:96 H264/90000\n"
       "m=audio 9 UDP/TLS/RTP/SAVPF 111\na=rtpmap:111 OPUS/48000/2\n",
       false, Kind::incompatibleAnswer},
      {"refused video needs no codec",
       "v=0\na=fingerprint:sha-256 CC:DD\nm=audio 9 UDP/TLS/RTP/SAVPF 111\na=rtpmap:111 "
       "OPUS/48000/2\n"
       "m=video 0 UDP/TLS/RTP/SAVPF 0\n",
       true, Kind::incompatibleAnswer},
      {"no fingerprint",
       "v=0\nm=audio 9 UDP/TLS/RTP/SAVPF 111\na=rtpmap:111 OPUS/48000/2\n"
       "m=video 9 UDP/TLS/RTP/SAVPF 96\na=rtpmap:96 H264/90000\n",
       false, Kind::invalidSdp},
  };
  for (const auto& c : cases) {
    const auto answer = readSdp(c.answer);
    // Every answer must parse, so any failure below comes from checkAnswerFits. This includes the
    // missing fingerprint, which the reader accepts but the check reports as invalidSdp.
    ASSERT_TRUE(answer) << c.name << ": " << answer.error().description();
    const auto fits = checkAnswerFits(*offer, *answer);
    EXPECT_EQ(static_cast<bool>(fits), c.fits) << c.name;
    if (!fits) {
      EXPECT_EQ(fits.error().kind, c.kind) << c.name;
      // Every failure message, whatever its kind, is expected to name the m-line concerned.
      EXPECT_NE(fits.error().message.find("m-line"), std::string::npos) << fits.error().message;
    }
  }
}

TEST(SdpSummary, NamesTheCodecThatWasNotOffered) {
  const auto fits =
      checkAnswerFits(*readSdp(kOffer), *readSdp(answerWith("111", "a=rtpmap:96 VP8/90000")));
  ASSERT_FALSE(fits);
  EXPECT_EQ(
      fits.error().message,
      "m-line 1 (video) is answered with VP8 (payload type 96), which the offer did not offer");
}

}  // namespace
}  // namespace tzsdk

namespace tzsdk {
namespace {

// A refused m-line in the barest form gets the transport lines webrtcbin asks for; anything
// else stays as it was.
TEST(RejectedSections, ABareRefusedSectionBorrowsTheAcceptedSectionsTransportAndNothingElseChanges) {
  // Session header shared by every case, with CRLF line ends.
  const std::string head = "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n";
  // An accepted audio section carrying the four transport attributes a refused section can borrow:
  // ice-ufrag, ice-pwd, setup and fingerprint.
  const std::string audio =
      "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=ice-ufrag:uf\r\na=ice-pwd:pw\r\n"
      "a=mid:0\r\na=setup:active\r\na=rtpmap:111 OPUS/48000/2\r\na=fingerprint:sha-256 AA:BB\r\n";
  // A refused section in its barest form: port 0, a connection line and a mid, and no bundle-only.
  const std::string bareVideo = "m=video 0 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=mid:1\r\n";
  // Borrowed lines are appended in a fixed order: ufrag, pwd, fingerprint, setup. This differs
  // from their order in the audio section.
  const std::string borrowed =
      "a=ice-ufrag:uf\r\na=ice-pwd:pw\r\na=fingerprint:sha-256 AA:BB\r\na=setup:active\r\n";
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"bare refused video", head + audio + bareVideo, head + audio + bareVideo + borrowed},
      {"fingerprint at session level", head + "a=fingerprint:sha-256 CC\r\n" + audio + bareVideo,
       head + "a=fingerprint:sha-256 CC\r\n" + audio + bareVideo +
           "a=ice-ufrag:uf\r\na=ice-pwd:pw\r\na=setup:active\r\n"},
      {"nothing refused", head + audio, head + audio},
      {"refused with its own transport", head + audio + bareVideo + borrowed,
       head + audio + bareVideo + borrowed},
      {"nothing accepted", head + bareVideo, head + bareVideo},
      {"LF line ends, nothing to add", "v=0\nm=audio 9 RTP/AVP 0\n", "v=0\nm=audio 9 RTP/AVP 0\n"},
  };
  for (const auto& c : cases) {
    // The function maps text to text, so each case is compared for exact equality.
    EXPECT_EQ(webrtc::detail::withTransportOnRejectedSections(c.in), c.out) << c.name;
  }
}

}  // namespace
}  // namespace tzsdk
