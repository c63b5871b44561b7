// Two peer connections in one process on loopback: the sending role with the simulated figure,
// the receiving role with the library's stream renderer down to the presented image.
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "WebRtcTestSupport.h"
#include "platform/base/DiagnosticLog.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/gpu/RenderView.h"
#include "render/RenderTestSupport.h"
#include "rtc/RtcTestSupport.h"
#include "src/render/OrvOwtRender.h"
#include "support/ManualClockScope.h"

namespace tzsdk {
namespace {

using test::RecordingObserver;
using webrtc::PeerConnection;

// kWidth and kHeight are the picture's size; each sent frame is kWidth wide and 2 * kHeight tall
// (180x640 here), with the picture above and its mask below, as the size event checked later
// shows.
constexpr int kWidth = 180;  // picture; frames are twice as tall, the mask below
constexpr int kHeight = 320;

// Puts a sink on the platform's diagnostic log for a scope.
class DiagnosticSinkScope {
 public:
  // Installs the given sink and keeps whatever setSink handed back, so the destructor can restore
  // it; nested scopes restore in reverse order.
  explicit DiagnosticSinkScope(DiagnosticLog::Sink sink)
      : previous_(DiagnosticLog::setSink(std::move(sink))) {}
  // Puts the sink that was in place before construction back, even if the test failed in between.
  ~DiagnosticSinkScope() { DiagnosticLog::setSink(previous_); }

 private:
  DiagnosticLog::Sink previous_;
};

// Counts the calls that came on the main queue's thread (there must be none).
class ThreadCheckingRenderer final : public owt::VideoRenderer {
 public:
  // Both callbacks only count; neither the size nor the frame is inspected.
  void setSize(ui::Size) override { note(); }
  void renderFrame(std::shared_ptr<const owt::VideoFrame>) override { note(); }
  std::size_t calls() const { return calls_; }
  std::size_t onMainThread() const { return onMainThread_; }

 private:
  // Each call is counted, and separately counted again if it ran on the main queue's thread; the
  // test then expects the second count to be zero.
  void note() {
    ++calls_;
    if (dispatch::MainQueue::shared().isMainThread()) ++onMainThread_;
  }
  // Atomics because media threads bump the counts while the test thread reads them.
  std::atomic<std::size_t> calls_{0};
  std::atomic<std::size_t> onMainThread_{0};
};

// Fixture with one receiver and one sender; connect() or the test itself fills receiver_ and
// sender_, and TearDown closes whichever were made.
class PeerConnectionMedia : public ::testing::Test {
 protected:
  // The null checks cover tests that stopped before making one or both peers.
  void TearDown() override {
    if (sender_) sender_->close();
    if (receiver_) receiver_->close();
  }

  // Makes the receiver first with the given configuration, attaches renderer_ to its remote track
  // before negotiation starts, then negotiates with the sender, which offers camera_'s track.
  void connect(webrtc::PeerConnectionConfiguration receiving = test::testConfiguration()) {
    receiver_ = test::makePeer(receiverEvents_, std::move(receiving));
    sender_ = test::makePeer(senderEvents_);
    ASSERT_TRUE(receiver_ && sender_);
    receiver_->remoteVideoTrack()->addRenderer(renderer_);
    ASSERT_TRUE(test::negotiate(*receiver_, *sender_, {camera_.track, true}));
  }

  // True once renderer_ has recorded at least count frames; false if test::waitFor gives up first.
  bool framesArrive(std::size_t count) {
    return test::waitFor([&] { return renderer_->frames() >= count; });
  }

  // Declared first, so it is built before and destroyed after every peer, observer and renderer
  // below.
  test::ManualClockScope mainQueue_;
  const std::shared_ptr<RecordingObserver> receiverEvents_ = std::make_shared<RecordingObserver>();
  const std::shared_ptr<RecordingObserver> senderEvents_ = std::make_shared<RecordingObserver>();
  test::FigureCamera camera_{kWidth, kHeight};
  // Shared so the remote track can hold it while the test reads its recorded frames and events.
  const std::shared_ptr<test::RecordingRenderer> renderer_ =
      std::make_shared<test::RecordingRenderer>(nullptr, true);
  std::shared_ptr<PeerConnection> receiver_;
  std::shared_ptr<PeerConnection> sender_;
};

// The picture from the upper half of each frame and its alpha from the lower half, through the
// library's stream renderer. 362 pixels wide, the decoder's rows are wider than the picture
// (364 bytes), which the upload must honour: a sheared image fails the row-by-row checks.
TEST(PeerConnectionPicture, TheFigureArrivesWithItsMaskAsAlphaDownToThePresentedImage) {
  // Needs a graphics device; the test stops where requireDevice yields none.
  const auto device = test::requireDevice();
  ASSERT_TRUE(device);
  // Runs at 180 and at 362; at 362 the decoder's rows are padded, so both a tight and a padded
  // stride pass through the upload.
  for (const int width : {kWidth, 362}) {
    SCOPED_TRACE("picture width " + std::to_string(width));
    // A fresh manual clock per width, so fastForward moves only this iteration's main queue.
    test::ManualClockScope mainQueue;
    // Host and container are both width x kHeight; the render draws into the container placed
    // inside the host.
    const auto host = ui::View::make({0, 0, static_cast<double>(width), kHeight});
    const auto container = ui::View::make({0, 0, static_cast<double>(width), kHeight});
    host->addSubview(container);
    const auto render = std::make_shared<OrvOwtRender>(container, true);
    // A second renderer on the same track keeps the decoded frames, so the stride is read from the
    // stream the image came from.
    const auto strides = std::make_shared<test::RecordingRenderer>(nullptr, true);
    const auto receiver = test::makePeer(std::make_shared<RecordingObserver>());
    const auto sender = test::makePeer(std::make_shared<RecordingObserver>());
    ASSERT_TRUE(receiver && sender);
    receiver->remoteVideoTrack()->addRenderer(render);
    receiver->remoteVideoTrack()->addRenderer(strides);
    test::FigureCamera camera(width, kHeight);
    ASSERT_TRUE(test::negotiate(*receiver, *sender, {camera.track, true}));

    // Waits until the render has its view and at least one frame waiting; only then does advancing
    // the clock have something to present.
    ASSERT_TRUE(
        test::waitFor([&] { return render->renderView() && render->waitingFrameCount() > 0; }));
    // One frame interval on the manual clock lets the main queue present the waiting frame.
    mainQueue.fastForward(test::kFrameInterval);
    const auto image = render->renderView()->presentedImage();
    ASSERT_TRUE(image);
    // The presented image is the picture alone, width x kHeight, not the 2 * kHeight frame: the
    // mask half has become alpha.
    ASSERT_EQ(image->width(), width);
    ASSERT_EQ(image->height(), kHeight);
    const auto pixels = test::pixelsOf(*strides->lastFrame());
    ASSERT_TRUE(pixels);
    // Checks the decoded rows are at least as wide as the picture, so the 362 case really has a
    // stride to honour.
    EXPECT_GE(std::as_const(*pixels).plane(0).bytesPerRow, width);

    // Picture from the upper half: skin (red over blue) in the face, blue in the shirt.
    const auto face = image->pixel(width / 2, static_cast<int>(0.32 * kHeight));
    EXPECT_GT(face.red, face.blue + 40);
    const auto shirt = image->pixel(width / 2, static_cast<int>(0.9 * kHeight));
    EXPECT_GT(shirt.blue, shirt.red + 60);
    // Alpha from the lower half: the hair and the background are both dark in the picture,
    // yet the hair is opaque and the background transparent.
    const auto hair = image->pixel(width / 2, static_cast<int>(0.2 * kHeight));
    // Dark means the three channels sum below 270, an average under 90 each.
    EXPECT_LT(hair.red + hair.green + hair.blue, 3 * 90);
    EXPECT_GE(hair.alpha, 245);
    EXPECT_GE(face.alpha, 245);
    EXPECT_GE(shirt.alpha, 245);
    // Row by row down the picture: the middle is the figure, the edges are background.
    for (int y = static_cast<int>(0.25 * kHeight); y < kHeight - 4; y += kHeight / 8) {
      EXPECT_GE(image->pixel(width / 2, y).alpha, 245) << "middle of row " << y;
      // Columns 2 and width - 3 sit just inside the left and right edges.
      EXPECT_LE(image->pixel(2, y).alpha, 10) << "left edge of row " << y;
      EXPECT_LE(image->pixel(width - 3, y).alpha, 10) << "right edge of row " << y;
    }
    // Row 4 lies above the head, in the background.
    EXPECT_LE(image->pixel(width / 2, 4).alpha, 10) << "above the head";
    // Detaches the render before both peers are closed; strides stays on the track until it
    // closes.
    receiver->remoteVideoTrack()->removeRenderer(render);
    sender->close();
    receiver->close();
  }
}

TEST_F(PeerConnectionMedia, RenderersGetTheSizeFirstThenFramesOnAMediaThreadAndAudioFlows) {
  connect();
  // Attached after connect(), so it may miss the first size call; only the count of calls and
  // their threads matter.
  const auto threads = std::make_shared<ThreadCheckingRenderer>();
  receiver_->remoteVideoTrack()->addRenderer(threads);
  ASSERT_TRUE(framesArrive(3));
  // At least two calls before the thread check means something.
  ASSERT_TRUE(test::waitFor([&] { return threads->calls() >= 2; }));
  EXPECT_EQ(threads->onMainThread(), 0u);
  const auto events = renderer_->events();
  // The first event is the size: 180 wide and 2 * 320 = 640 tall, the frame with its mask below
  // the picture.
  EXPECT_EQ(events.front(), "size 180x640");
  // Exactly one size event across several frames, since the frame size never changes here.
  EXPECT_EQ(std::count(events.begin(), events.end(), "size 180x640"), 1)
      << "reported when it changes";
  const auto pixels = test::pixelsOf(*renderer_->lastFrame());
  ASSERT_TRUE(pixels);
  EXPECT_EQ(pixels->width(), kWidth);
  EXPECT_EQ(pixels->height(), 2 * kHeight);
  EXPECT_GE(std::as_const(*pixels).plane(0).bytesPerRow, kWidth);
  EXPECT_FALSE(pixels->isWritable()) << "the decoder's own planes, not a copy";
  // Waits for five decoded audio buffers, then expects them to have been discarded rather than
  // played under the test configuration.
  ASSERT_TRUE(test::waitFor([&] { return receiver_->counters().audioBuffersDecoded >= 5; }));
  EXPECT_TRUE(receiver_->counters().audioDiscarded);
  EXPECT_GT(sender_->counters().videoFramesSent, 0u);
  // The failure message reads errors().front() only when the expectation fails, that is when the
  // list is non-empty.
  EXPECT_TRUE(receiverEvents_->errors().empty()) << receiverEvents_->errors().front().description();
  EXPECT_TRUE(receiverEvents_->warnings().empty());
}

TEST_F(PeerConnectionMedia, ARemovedRendererIsCalledNoMore) {
  connect();
  ASSERT_TRUE(framesArrive(1));
  receiver_->remoteVideoTrack()->removeRenderer(renderer_);
  // Snapshots both the renderer's count and the decoder's count at the moment of removal.
  const auto seen = renderer_->frames();
  const auto decoded = receiver_->counters().videoFramesDecoded;
  // Three more decoded frames prove the stream went on while the removed renderer saw none of
  // them.
  ASSERT_TRUE(
      test::waitFor([&] { return receiver_->counters().videoFramesDecoded >= decoded + 3; }));
  EXPECT_EQ(renderer_->frames(), seen);
}

// Where no sound output opens, audio is discarded with one warning and video goes on.
TEST(PeerConnectionSoundOutput, WithoutOneAudioIsDiscardedWithOneWarningAndVideoGoesOn) {
  // Two ways for the sound output to fail: a sink whose server cannot be reached and a sink
  // element name that does not exist.
  const struct {
    const char* name;
    const char* sink;
  } cases[] = {
      {"no sound server", "pulsesink server=unix:/nonexistent/tzsdk-test"},
      {"no such element", "tzsdk_no_such_sink"},
  };
  for (const auto& c : cases) {
    test::ManualClockScope mainQueue;
    struct Logged {
      std::mutex mutex;
      std::vector<std::string> lines;
    };
    // Shared with the sink lambda, which may run on another thread, hence the mutex; only
    // warning-level lines are kept.
    const auto logged = std::make_shared<Logged>();
    // Restored when each iteration ends, so the next case starts with the previous sink.
    const DiagnosticSinkScope sink([logged](DiagnosticLog::Level level, std::string_view text) {
      std::lock_guard lock(logged->mutex);
      if (level == DiagnosticLog::Level::warning) logged->lines.emplace_back(text);
    });
    const auto events = std::make_shared<RecordingObserver>();
    auto configuration = test::testConfiguration();
    // Automatic output with the case's sink description makes the receiver try to open a sound
    // output, which fails in both cases.
    configuration.audioOutput = webrtc::AudioOutput::automatic;
    configuration.audioSink = c.sink;
    const auto receiver = test::makePeer(events, configuration);
    const auto sender = test::makePeer(std::make_shared<RecordingObserver>());
    ASSERT_TRUE(receiver && sender);
    const auto renderer = std::make_shared<test::RecordingRenderer>(nullptr, true);
    receiver->remoteVideoTrack()->addRenderer(renderer);
    // A small 64x64 figure; only that frames keep arriving matters here.
    test::FigureCamera camera(64, 64);
    ASSERT_TRUE(test::negotiate(*receiver, *sender, {camera.track, true})) << c.name;
    // Video must keep arriving and audio keep decoding despite the failed output.
    ASSERT_TRUE(test::waitFor([&] { return renderer->frames() >= 3; })) << c.name;
    ASSERT_TRUE(test::waitFor([&] { return receiver->counters().audioBuffersDecoded >= 5; }))
        << c.name;
    EXPECT_TRUE(receiver->counters().audioDiscarded) << c.name;
    sender->close();
    receiver->close();
    const auto warnings = events->warnings();
    // Exactly one warning for the whole session, not one per buffer.
    ASSERT_EQ(warnings.size(), 1u) << c.name;
    {
      std::lock_guard lock(logged->mutex);
      // The diagnostic log got that same warning once, its message prefixed with "WebRTC: "; the
      // lock is taken because the sink writes under it.
      EXPECT_EQ(logged->lines, (std::vector<std::string>{"WebRTC: " + warnings.front().message}))
          << c.name;
    }
    EXPECT_EQ(warnings.front().kind, webrtc::RtcError::Kind::audioOutputUnavailable) << c.name;
    // The message must name the sink description that failed to open.
    EXPECT_NE(warnings.front().message.find(c.sink), std::string::npos) << warnings.front().message;
  }
}

TEST_F(PeerConnectionMedia, CandidatesTrickledOneByOneConnectAsWellAsThoseInTheDescription) {
  // Makes the peers itself instead of calling connect(), since the answer must be changed before
  // the receiver applies it.
  receiver_ = test::makePeer(receiverEvents_);
  sender_ = test::makePeer(senderEvents_);
  ASSERT_TRUE(receiver_ && sender_);
  receiver_->remoteVideoTrack()->addRenderer(renderer_);
  // The receiver's offer; its candidates were already reported one by one to receiverEvents_.
  const auto offer =
      test::await<webrtc::LocalOffer>([&](PeerConnection::Completion<webrtc::LocalOffer> c) {
        receiver_->createReceiveOffer(test::conferenceSubscription(), c);
      });
  ASSERT_TRUE(offer);
  // Every candidate the receiver reported one by one is in its offer, named by mid and m-line.
  const auto local = receiverEvents_->candidates();
  ASSERT_FALSE(local.empty());
  for (const auto& candidate : local) {
    // Each reported candidate appears in the SDP as an "a=" line with the same text.
    EXPECT_NE(offer->description.sdp.find("a=" + candidate.candidate), std::string::npos)
        << candidate.candidate;
    EXPECT_EQ(candidate.mid, offer->audioMid) << "max-bundle: all on the first m-line";
    EXPECT_EQ(candidate.mLineIndex, 0);
  }
  const auto answer = test::await<webrtc::SessionDescription>(
      [&](PeerConnection::Completion<webrtc::SessionDescription> c) {
        sender_->answerOffer(offer->description, {camera_.track, true}, c);
      });
  ASSERT_TRUE(answer);
  // The answer without its candidates; they follow one by one, then the end of them.
  webrtc::SessionDescription bare = *answer;
  std::string kept;
  // Walks the SDP line by line; a last line without a newline runs to the end of the string.
  for (std::size_t at = 0; at < bare.sdp.size();) {
    const auto end = bare.sdp.find('\n', at);
    const auto line =
        bare.sdp.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
    // rfind with position 0 is a starts-with test: it looks only at the start of the line.
    if (line.rfind("a=candidate:", 0) != 0) kept += line;
    at = end == std::string::npos ? bare.sdp.size() : end + 1;
  }
  bare.sdp = kept;
  ASSERT_TRUE(
      test::await<PeerConnection::Done>([&](PeerConnection::Completion<PeerConnection::Done> c) {
        receiver_->setRemoteAnswer(bare, c);
      }));
  // The sender's own candidates, as it reported them, are fed to the receiver one at a time after
  // the bare answer is set.
  const auto remote = senderEvents_->candidates();
  ASSERT_FALSE(remote.empty());
  for (auto candidate : remote) {
    candidate.mLineIndex = -1;  // found by its mid
    const auto added =
        test::await<PeerConnection::Done>([&](PeerConnection::Completion<PeerConnection::Done> c) {
          receiver_->addRemoteCandidate(candidate, c);
        });
    EXPECT_TRUE(added) << candidate.candidate;
  }
  // An empty candidate string on the audio mid and index 0 marks the end of candidates.
  ASSERT_TRUE(
      test::await<PeerConnection::Done>([&](PeerConnection::Completion<PeerConnection::Done> c) {
        receiver_->addRemoteCandidate({offer->audioMid, 0, ""}, c);
      }));
  // A frame reaching renderer_ shows the connection came up from the trickled candidates alone.
  EXPECT_TRUE(framesArrive(1));
}

}  // namespace
}  // namespace tzsdk

namespace tzsdk {
namespace {

// The answer with its video section rejected as bare as SDP allows (RFC 3264: port 0, the
// m-line's formats, the mid; no ICE or DTLS lines) and left out of the bundle, as a conference
// whose engine is libwebrtc answers a section it has nothing to send for.
std::string withVideoBarelyRejected(const std::string& answer) {
  // Splits the answer into lines without their CR, so each kept line is rebuilt with CRLF.
  std::vector<std::string> lines;
  std::istringstream in(answer);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  std::string out;
  std::string videoMid;
  bool inVideo = false;
  // inVideo is true from an m=video line until the next m= line; lines in that span are dropped
  // except a=mid.
  for (const auto& line : lines) {
    if (line.rfind("m=", 0) == 0) {
      inVideo = line.rfind("m=video", 0) == 0;
      if (inVideo) {
        // The formats are everything after the third field: "m=video 9 UDP/TLS/RTP/SAVPF 96 97"
        // gives "96 97"; searching from 8 finds the space after the port whatever its length.
        const auto formats = line.substr(line.find(' ', line.find(' ', 8) + 1) + 1);
        // Port 0 rejects the section; the connection line is the only other line written with the
        // new m-line.
        out += "m=video 0 UDP/TLS/RTP/SAVPF " + formats + "\r\nc=IN IP4 0.0.0.0\r\n";
        continue;
      }
    }
    if (inVideo) {
      if (line.rfind("a=mid:", 0) == 0) {
        videoMid = line.substr(6);
        // The mid is kept and followed by a=inactive; every other video attribute is dropped.
        out += line + "\r\na=inactive\r\n";
      }
      continue;
    }
    out += line + "\r\n";
  }
  // The group names only what is accepted.
  const std::string group = "a=group:BUNDLE ";
  // Only when a bundle group exists and a video mid was found.
  if (const auto at = out.find(group); at != std::string::npos && !videoMid.empty()) {
    const auto end = out.find("\r\n", at);
    std::string mids = out.substr(at + group.size(), end - at - group.size());
    const std::string removed = " " + videoMid;
    // Prefixing a space to the list lets the mid match at its start as well: " 0 1" minus " 1"
    // leaves " 0", and substr(1) drops the added space.
    if (const auto m = (" " + mids).find(removed); m != std::string::npos) {
      mids = (" " + mids).erase(m, removed.size()).substr(1);
    }
    // Replaces only the group line's text, up to its CRLF.
    out.replace(at, end - at, group + mids);
  }
  return out;
}

TEST(PeerConnectionAnswers, AVideoSectionRejectedInItsBarestFormIsTakenAndTheAudioFlows) {
  const auto receiverEvents = std::make_shared<RecordingObserver>();
  const auto receiver = test::makePeer(receiverEvents);
  const auto sender = test::makePeer(std::make_shared<RecordingObserver>());
  ASSERT_TRUE(receiver && sender);
  const auto offer =
      test::await<webrtc::LocalOffer>([&](PeerConnection::Completion<webrtc::LocalOffer> c) {
        receiver->createReceiveOffer(test::conferenceSubscription(), c);
      });
  ASSERT_TRUE(offer);
  const auto answer = test::await<webrtc::SessionDescription>(
      [&](PeerConnection::Completion<webrtc::SessionDescription> c) {
        // The sender answers with no video track.
        sender->answerOffer(offer->description, {nullptr, true}, c);
      });
  ASSERT_TRUE(answer);
  const auto bare = withVideoBarelyRejected(answer->sdp);
  // Checks the rewrite found a video section to reject.
  ASSERT_NE(bare.find("m=video 0 "), std::string::npos) << bare;
  const auto applied =
      test::await<PeerConnection::Done>([&](PeerConnection::Completion<PeerConnection::Done> c) {
        receiver->setRemoteAnswer({webrtc::SdpType::answer, bare}, c);
      });
  ASSERT_TRUE(applied) << applied.error().description() << "\n" << bare;
  // Audio must flow over the bundle even though video was refused.
  EXPECT_TRUE(test::waitFor([&] { return receiver->counters().audioBuffersDecoded >= 5; }))
      << ::testing::PrintToString(receiverEvents->events());
  EXPECT_TRUE(receiverEvents->errors().empty()) << ::testing::PrintToString(receiverEvents->events());
  sender->close();
  receiver->close();
}

}  // namespace
}  // namespace tzsdk
