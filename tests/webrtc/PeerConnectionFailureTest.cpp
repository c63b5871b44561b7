// Failures while connecting: ICE that finds no path, a peer whose DTLS certificate is not the
// announced one, and connections made and torn down over and over.
#include <dirent.h>

#include <chrono>
#include <regex>

#include <gtest/gtest.h>

#include "WebRtcTestSupport.h"
#include "rtc/RtcTestSupport.h"

namespace tzsdk {
namespace {

using test::RecordingObserver;
using webrtc::PeerConnection;
using Kind = webrtc::RtcError::Kind;
using Done = PeerConnection::Done;

std::size_t errorsOf(const RecordingObserver& events, Kind kind) {
  const auto errors = events.errors();
  return static_cast<std::size_t>(
      std::count_if(errors.begin(), errors.end(), [&](const auto& e) { return e.kind == kind; }));
}

// A receiver that made its offer and a sender that answered it.
struct Pair {
  std::shared_ptr<RecordingObserver> receiverEvents = std::make_shared<RecordingObserver>();
  std::shared_ptr<RecordingObserver> senderEvents = std::make_shared<RecordingObserver>();
  std::shared_ptr<PeerConnection> receiver;
  std::shared_ptr<PeerConnection> sender;
  webrtc::SessionDescription answer;

  Pair(const std::shared_ptr<owt::VideoTrack>& track,
       webrtc::PeerConnectionConfiguration receiving = test::testConfiguration()) {
    receiver = test::makePeer(receiverEvents, std::move(receiving));
    sender = test::makePeer(senderEvents);
    if (!receiver || !sender) return;
    const auto offer =
        test::await<webrtc::LocalOffer>([&](PeerConnection::Completion<webrtc::LocalOffer> c) {
          receiver->createReceiveOffer(test::conferenceSubscription(), c);
        });
    if (!offer) return;
    const auto answered = test::await<webrtc::SessionDescription>(
        [&](PeerConnection::Completion<webrtc::SessionDescription> c) {
          sender->answerOffer(offer->description, {track, true}, c);
        });
    if (answered) answer = *answered;
  }
  ~Pair() {
    if (sender) sender->close();
    if (receiver) receiver->close();
  }
  Expected<Done, webrtc::RtcError> apply(webrtc::SessionDescription description) {
    return test::await<Done>(
        [&](PeerConnection::Completion<Done> c) { receiver->setRemoteAnswer(description, c); });
  }
};

TEST(PeerConnectionFailure, IceThatFindsNoPathFailsOnceWithinABound) {
  test::FigureCamera camera(64, 64);
  auto configuration = test::testConfiguration();
  configuration.remoteCandidateWait = std::chrono::milliseconds(500);
  Pair pair(camera.track, configuration);
  ASSERT_FALSE(pair.answer.sdp.empty());
  // The answer's candidates lead to ports where nobody listens any more.
  pair.sender->close();
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(pair.apply(pair.answer));
  ASSERT_TRUE(test::waitFor([&] { return pair.receiverEvents->count("connection failed") > 0; }))
      << ::testing::PrintToString(pair.receiverEvents->events());
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, std::chrono::seconds(20));
  EXPECT_EQ(pair.receiverEvents->count("ice failed"), 1u);
  pair.receiver->close();
  EXPECT_EQ(errorsOf(*pair.receiverEvents, Kind::iceFailure), 1u);
  EXPECT_EQ(pair.receiverEvents->count("connection failed"), 1u);
}

TEST(PeerConnectionFailure, APeerWhoseCertificateIsNotTheAnnouncedOneIsRefused) {
  test::FigureCamera camera(64, 64);
  Pair pair(camera.track);
  ASSERT_FALSE(pair.answer.sdp.empty());
  const auto renderer = std::make_shared<test::RecordingRenderer>(nullptr, true);
  pair.receiver->remoteVideoTrack()->addRenderer(renderer);
  // Another certificate's fingerprint: the DTLS handshake completes, the peer is not the one
  // the signalling named.
  auto forged = pair.answer;
  std::string otherCertificate = "AB";
  for (int i = 1; i < 32; ++i) otherCertificate += ":AB";
  forged.sdp = std::regex_replace(forged.sdp, std::regex("a=fingerprint:sha-256 [0-9A-Fa-f:]+"),
                                  "a=fingerprint:sha-256 " + otherCertificate);
  ASSERT_NE(forged.sdp, pair.answer.sdp);
  ASSERT_TRUE(pair.apply(forged));
  ASSERT_TRUE(test::waitFor([&] { return errorsOf(*pair.receiverEvents, Kind::dtlsFailure) > 0; }))
      << ::testing::PrintToString(pair.receiverEvents->events());
  EXPECT_EQ(pair.receiverEvents->count("connection failed"), 1u);
  EXPECT_EQ(pair.receiver->counters().videoFramesDecoded, 0u);
  EXPECT_EQ(renderer->frames(), 0u);
  pair.receiver->close();
  EXPECT_EQ(errorsOf(*pair.receiverEvents, Kind::dtlsFailure), 1u);
  const auto message = pair.receiverEvents->errors().front().message;
  EXPECT_NE(message.find("sha-256 AB:AB"), std::string::npos) << message;
}

// Elements of the media that cannot work, or fail while media flows, reach the observer as
// errors in their own words: a decoder that does not fit the chain, and an element that gives
// up after a few buffers (posted on the pipeline's bus).
TEST(PeerConnectionFailure, MediaElementsThatFailAreErrorEventsInTheirOwnWords) {
  const struct {
    const char* name;
    std::function<void(webrtc::PeerConnectionConfiguration&)> change;
    std::vector<std::string> words;
  } cases[] = {
      {"decoder that does not fit",
       [](auto& c) { c.videoDecoder = "identity"; },
       {"video decoding elements do not link"}},
      {"element failing midway",
       [](auto& c) {
         c.audioOutput = webrtc::AudioOutput::automatic;
         c.audioSink = "identity error-after=3 ! fakesink";
       },
       {"identity", "Failed after iterations as requested"}},
  };
  test::FigureCamera camera(64, 64);
  for (const auto& c : cases) {
    auto configuration = test::testConfiguration();
    c.change(configuration);
    Pair pair(camera.track, configuration);
    ASSERT_FALSE(pair.answer.sdp.empty()) << c.name;
    ASSERT_TRUE(pair.apply(pair.answer)) << c.name;
    ASSERT_TRUE(test::waitFor([&] {
      return errorsOf(*pair.receiverEvents, Kind::mediaFailure) > 0;
    })) << c.name
        << ": " << ::testing::PrintToString(pair.receiverEvents->events());
    const auto message = pair.receiverEvents->errors().front().message;
    for (const auto& word : c.words)
      EXPECT_NE(message.find(word), std::string::npos) << c.name << ": " << message;
  }
}

std::size_t threadCount() {
  std::size_t count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(tasks);
  }
  return count;
}

// Each round negotiates and tears down while ICE and DTLS are still on their way.
TEST(PeerConnectionFailure, FiftyStartsAndTeardownsLeaveNoThreadsOrObjectsBehind) {
  test::FigureCamera camera(32, 32, 0);
  const auto round = [&] {
    std::weak_ptr<RecordingObserver> receiverEvents;
    std::weak_ptr<owt::VideoTrack> track;
    {
      Pair pair(camera.track);
      EXPECT_FALSE(pair.answer.sdp.empty());
      EXPECT_TRUE(pair.apply(pair.answer));
      track = pair.receiver->remoteVideoTrack();
      receiverEvents = pair.receiverEvents;
    }
    // The pipeline goes on the media thread, after the handle.
    EXPECT_TRUE(test::waitFor([&] { return track.expired(); }))
        << "the track goes with its connection";
    EXPECT_TRUE(receiverEvents.expired());
  };
  round();
  const auto baseline = threadCount();
  for (int i = 1; i < 50; ++i) round();
  // Every pipeline and webrtcbin was freed (their threads let go of them shortly after).
  EXPECT_TRUE(test::waitFor([] { return PeerConnection::liveMediaObjects() == 0; }))
      << PeerConnection::liveMediaObjects() << " still alive";
  // GLib's thread pool may keep a few idle workers for a while; nothing else may remain.
  EXPECT_LE(threadCount(), baseline + 2);
  EXPECT_TRUE(test::waitFor([&] { return camera.track->rendererCount() == 0; }))
      << "every sender let go of the camera";
}

}  // namespace
}  // namespace tzsdk
