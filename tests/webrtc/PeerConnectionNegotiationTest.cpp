// What the receiving role offers, what it accepts as an answer, and what it reports when the
// answer, the text or the connection itself is wrong.
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "WebRtcTestSupport.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/webrtc/SdpSummary.h"
#include "rtc/RtcTestSupport.h"

namespace tzsdk {
namespace {

using test::RecordingObserver;
using webrtc::PeerConnection;
using Kind = webrtc::RtcError::Kind;
using Done = PeerConnection::Done;

// Asks the peer for a receive offer for the conference subscription and waits for its completion;
// when thread is given, test::await stores there the thread the completion ran on.
Expected<webrtc::LocalOffer, webrtc::RtcError> offerOf(PeerConnection& peer,
                                                       std::thread::id* thread = nullptr) {
  return test::await<webrtc::LocalOffer>(
      [&](PeerConnection::Completion<webrtc::LocalOffer> c) {
        peer.createReceiveOffer(test::conferenceSubscription(), c);
      },
      thread);
}

// Applies answer as the remote description and waits for the result; the answer is moved into the
// call.
Expected<Done, webrtc::RtcError> apply(PeerConnection& peer, webrtc::SessionDescription answer) {
  return test::await<Done>(
      [&](PeerConnection::Completion<Done> c) { peer.setRemoteAnswer(std::move(answer), c); });
}

TEST(PeerConnectionNegotiation, TheOfferCarriesOnlyOpusPcmuAndH264InThatOrderWithItsMids) {
  const auto events = std::make_shared<RecordingObserver>();
  const auto peer = test::makePeer(events);
  ASSERT_TRUE(peer);
  std::thread::id completedOn;
  const auto offer = offerOf(*peer, &completedOn);
  ASSERT_TRUE(offer) << offer.error().description();
  EXPECT_EQ(offer->description.type, webrtc::SdpType::offer);
  const auto summary = webrtc::readSdp(offer->description.sdp);
  ASSERT_TRUE(summary);
  // Exactly two sections, audio first then video.
  ASSERT_EQ(summary->media.size(), 2u);

  const auto& audio = summary->media[0];
  EXPECT_EQ(audio.kind, "audio");
  EXPECT_EQ(audio.direction, "recvonly");
  // Two audio codecs in order, Opus at 48000 Hz with two channels, then PCMU.
  ASSERT_EQ(audio.codecs.size(), 2u);
  EXPECT_EQ(audio.codecs[0].encodingName, "OPUS");
  EXPECT_EQ(audio.codecs[0].clockRate, 48000);
  EXPECT_EQ(audio.codecs[0].channels, 2);
  EXPECT_EQ(audio.codecs[1].encodingName, "PCMU");
  EXPECT_FALSE(audio.candidates.empty()) << "gathering was complete: the candidates are inside";

  const auto& video = summary->media[1];
  EXPECT_EQ(video.kind, "video");
  EXPECT_EQ(video.direction, "recvonly");
  ASSERT_EQ(video.codecs.size(), 1u);
  EXPECT_EQ(video.codecs[0].encodingName, "H264");
  EXPECT_NE(video.codecs[0].fmtp.find("profile-level-id=42e032"), std::string::npos)
      << video.codecs[0].fmtp;
  EXPECT_NE(video.codecs[0].fmtp.find("packetization-mode=1"), std::string::npos);
  // Max-bundle: the video rides on the audio's transport.
  EXPECT_EQ(video.port, 0);
  EXPECT_TRUE(video.bundleOnly);
  EXPECT_EQ(summary->bundle, (std::vector<std::string>{audio.mid, video.mid}));

  // The mids are webrtcbin's, read back from the description.
  EXPECT_EQ(offer->audioMid, audio.mid);
  EXPECT_EQ(offer->videoMid, video.mid);
  EXPECT_FALSE(offer->audioMid.empty());
  EXPECT_NE(offer->audioMid, offer->videoMid);
  // The peer's local description is exactly the returned offer.
  EXPECT_EQ(peer->localDescription(), offer->description);

  // Results and events come on the connection's event thread, never the main queue.
  EXPECT_NE(completedOn, std::thread::id());
  EXPECT_NE(completedOn, std::this_thread::get_id());
  const auto threads = events->threads();
  ASSERT_FALSE(threads.empty());
  // Every observer event came on the same thread as the completion.
  for (const auto thread : threads) EXPECT_EQ(thread, completedOn);
  EXPECT_EQ(events->count("gathering complete"), 1u);
}

// Rewrites the first match of `pattern` in `text`.
std::string replaced(const std::string& text, const std::string& pattern, const std::string& with) {
  // format_first_only limits the change to the first match of the regex.
  return std::regex_replace(text, std::regex(pattern), with,
                            std::regex_constants::format_first_only);
}

TEST(PeerConnectionNegotiation, AnswersThatDoNotFitOrDoNotParseAreRefused) {
  const auto senderEvents = std::make_shared<RecordingObserver>();
  // One camera and one sender observer serve every case; each case makes fresh peers.
  test::FigureCamera camera(64, 64);
  const struct {
    const char* name;
    std::function<webrtc::SessionDescription(webrtc::SessionDescription)> change;
    Kind kind;
  } cases[] = {
      {"a codec not offered",
       [](webrtc::SessionDescription a) {
         // VP8 was never offered, so the answer does not fit the offer.
         a.sdp = replaced(a.sdp, "H264/90000", "VP8/90000");
         return a;
       },
       Kind::incompatibleAnswer},
      {"not sdp",
       [](webrtc::SessionDescription a) {
         a.sdp = "hello";
         return a;
       },
       Kind::invalidSdp},
      {"cut short in an m-line",
       [](webrtc::SessionDescription a) {
         // Truncates at the video section and adds an m-line with only a port, which cannot be
         // parsed.
         a.sdp = a.sdp.substr(0, a.sdp.find("m=video")) + "m=video 9\r\n";
         return a;
       },
       Kind::invalidSdp},
      {"no ICE credentials",
       [](webrtc::SessionDescription a) {
         // Removes both the ice-ufrag and ice-pwd lines everywhere, with their line endings.
         a.sdp = std::regex_replace(a.sdp, std::regex("a=ice-(ufrag|pwd):[^\r\n]*\r?\n"), "");
         return a;
       },
       Kind::invalidSdp},
      {"an offer for an answer",
       [](webrtc::SessionDescription a) {
         // The text is still the real answer; only its type is wrong.
         a.type = webrtc::SdpType::offer;
         return a;
       },
       Kind::invalidArgument},
  };
  for (const auto& c : cases) {
    const auto events = std::make_shared<RecordingObserver>();
    const auto receiver = test::makePeer(events);
    const auto sender = test::makePeer(senderEvents);
    ASSERT_TRUE(receiver && sender);
    const auto offer = offerOf(*receiver);
    ASSERT_TRUE(offer);
    const auto answer = test::await<webrtc::SessionDescription>(
        [&](PeerConnection::Completion<webrtc::SessionDescription> done) {
          sender->answerOffer(offer->description, {camera.track, true}, done);
        });
    ASSERT_TRUE(answer);
    // c.change gets a copy, so *answer stays untouched for the retry below.
    const auto applied = apply(*receiver, c.change(*answer));
    ASSERT_FALSE(applied) << c.name;
    EXPECT_EQ(applied.error().kind, c.kind) << c.name << ": " << applied.error().description();
    EXPECT_FALSE(applied.error().message.empty());
    // The untouched answer still goes through afterwards, unless webrtcbin itself refused.
    if (c.kind != Kind::invalidSdp || std::string(c.name) != "no ICE credentials") {
      EXPECT_TRUE(apply(*receiver, *answer)) << c.name;
    }
  }
}

TEST(PeerConnectionNegotiation, OperationsOutOfOrderOrOnAClosedConnectionFail) {
  const auto events = std::make_shared<RecordingObserver>();
  const auto peer = test::makePeer(events);
  ASSERT_TRUE(peer);
  // Its content never matters: each use here is refused for the connection's state first.
  const webrtc::SessionDescription answer{webrtc::SdpType::answer, "v=0\r\n"};
  const auto early = apply(*peer, answer);
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().kind, Kind::invalidState) << "an answer before any offer";

  const auto notCandidate = test::await<Done>([&](PeerConnection::Completion<Done> c) {
    // No mid, and text that is not a candidate line.
    peer->addRemoteCandidate({"", 0, "hello"}, c);
  });
  ASSERT_FALSE(notCandidate);
  EXPECT_EQ(notCandidate.error().kind, Kind::invalidArgument);

  // The first offer succeeds; a second on the same connection is refused.
  ASSERT_TRUE(offerOf(*peer));
  const auto second = offerOf(*peer);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, Kind::invalidState) << "one negotiation per connection";

  peer->close();
  // A second close is accepted.
  peer->close();
  const auto offer = offerOf(*peer);
  ASSERT_FALSE(offer);
  EXPECT_EQ(offer.error().kind, Kind::closed);
  const auto late = apply(*peer, answer);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, Kind::closed);
  const auto candidate = test::await<Done>([&](PeerConnection::Completion<Done> c) {
    // Even the end-of-candidates marker is refused once closed.
    peer->addRemoteCandidate({"", 0, ""}, c);
  });
  ASSERT_FALSE(candidate);
  EXPECT_EQ(candidate.error().kind, Kind::closed);
}

TEST(PeerConnectionNegotiation, AnOfferInFlightCompletesOnceWhenTheConnectionCloses) {
  const auto events = std::make_shared<RecordingObserver>();
  const auto peer = test::makePeer(events);
  ASSERT_TRUE(peer);
  // Atomics because the completion runs on the connection's event thread.
  std::atomic<int> completions{0};
  // Stays -1 if the completion reports success or never runs.
  std::atomic<int> kind{-1};
  peer->createReceiveOffer(test::conferenceSubscription(),
                           [&](Expected<webrtc::LocalOffer, webrtc::RtcError> result) {
                             if (!result) kind = static_cast<int>(result.error().kind);
                             ++completions;
                           });
  peer->close();  // returns at once; the offer's completion follows
  ASSERT_TRUE(test::waitFor([&] { return completions.load() > 0; }));
  // Waiting for the count to reach zero shows the closed connection released its media objects.
  EXPECT_TRUE(test::waitFor([] { return PeerConnection::liveMediaObjects() == 0; }));
  // Still exactly one completion after that wait.
  EXPECT_EQ(completions.load(), 1);
  EXPECT_EQ(kind.load(), static_cast<int>(Kind::closed));
}

TEST(PeerConnectionNegotiation, UnusableSettingsAndCodecsAreRefused) {
  const auto events = std::make_shared<RecordingObserver>();
  auto missingDecoder = test::testConfiguration();
  missingDecoder.videoDecoder = "tzsdk_no_such_decoder";
  // Made at once; its first operation tells what is missing.
  const auto noDecoder = PeerConnection::make(missingDecoder, events);
  ASSERT_TRUE(noDecoder);
  const auto refused =
      test::await<webrtc::LocalOffer>([&](PeerConnection::Completion<webrtc::LocalOffer> c) {
        (*noDecoder)->createReceiveOffer(test::conferenceSubscription(), c);
      });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Kind::missingElement);
  EXPECT_NE(refused.error().message.find("tzsdk_no_such_decoder"), std::string::npos);

  auto badServer = test::testConfiguration();
  // This ICE server entry makes make() itself fail, unlike the missing decoder.
  badServer.rtc.setIceServers({owt::IceServer({"turn:relay.example?transport=sctp"}, "u", "p")});
  const auto noServer = PeerConnection::make(badServer, events);
  ASSERT_FALSE(noServer);
  EXPECT_EQ(noServer.error().kind, Kind::invalidArgument);

  const auto peer = test::makePeer(events);
  ASSERT_TRUE(peer);
  // Video constraints asking only for VP8, audio absent; the offer is refused.
  owt::ConferenceVideoSubscriptionConstraints vp8;
  vp8.codecs.push_back({owt::VideoCodec::vp8, ""});
  const auto offer =
      test::await<webrtc::LocalOffer>([&](PeerConnection::Completion<webrtc::LocalOffer> c) {
        peer->createReceiveOffer(owt::ConferenceSubscribeOptions(std::nullopt, vp8), c);
      });
  ASSERT_FALSE(offer);
  EXPECT_EQ(offer.error().kind, Kind::invalidArgument);
}

TEST(PeerConnectionNegotiation, TheTurnEntryOfTheConferenceBackEndIsAccepted) {
  auto configuration = test::testConfiguration();
  // The username and password hold ':' and '@', which must be taken as given.
  configuration.rtc.setIceServers(
      {owt::IceServer({"turn:192.0.2.1?transport=tcp"}, "us:er", "p@ss")});
  // Bounds how long the offer waits for the unreachable relay to half a second.
  configuration.gatheringTimeout = std::chrono::milliseconds(500);
  const auto events = std::make_shared<RecordingObserver>();
  const auto peer = test::makePeer(events, configuration);
  ASSERT_TRUE(peer);
  // The relay is unreachable: the offer comes when the gathering time is up, with the host
  // candidates found so far.
  const auto offer = offerOf(*peer);
  ASSERT_TRUE(offer) << offer.error().description();
  EXPECT_NE(offer->description.sdp.find("typ host"), std::string::npos);
}

}  // namespace
}  // namespace tzsdk
