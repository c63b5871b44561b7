// Two peer connections in one process on loopback: the sending role with the simulated figure,
// the receiving role with a renderer.
#include <gtest/gtest.h>

#include "WebRtcTestSupport.h"
#include "rtc/RtcTestSupport.h"

namespace tzsdk {
namespace {

using test::RecordingObserver;
using webrtc::PeerConnection;

TEST(PeerConnectionMedia, FramesAndAudioFlowFromTheSenderToTheReceiversRenderer) {
  const auto receiverEvents = std::make_shared<RecordingObserver>();
  const auto senderEvents = std::make_shared<RecordingObserver>();
  const auto receiver = test::makePeer(receiverEvents);
  const auto sender = test::makePeer(senderEvents);
  ASSERT_TRUE(receiver && sender);
  const auto renderer = std::make_shared<test::RecordingRenderer>(nullptr, true);
  receiver->remoteVideoTrack()->addRenderer(renderer);

  test::FigureCamera camera(90, 160);
  const auto negotiated = test::negotiate(*receiver, *sender, {camera.track, true});
  ASSERT_TRUE(negotiated);
  auto t0 = std::chrono::steady_clock::now();
  auto ms = [&] { return (long long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count(); };
  ASSERT_TRUE(test::waitFor([&] { return renderer->frames() >= 3; }))
      << ::testing::PrintToString(receiverEvents->events());
  fprintf(stderr, "frames at %lld\n", ms());
  EXPECT_EQ(renderer->events().front(), "size 90x320");
  ASSERT_TRUE(test::waitFor([&] { return receiver->counters().audioBuffersDecoded >= 5; }));
  receiver->remoteVideoTrack()->removeRenderer(renderer);
  fprintf(stderr, "audio at %lld\n", ms());
  sender->close();
  fprintf(stderr, "sender closed at %lld\n", ms());
  receiver->close();
  fprintf(stderr, "receiver closed at %lld\n", ms());
  for (auto& e : receiverEvents->events()) fprintf(stderr, "R %s\n", e.c_str());
  for (auto& e : senderEvents->events()) fprintf(stderr, "S %s\n", e.c_str());
}

}  // namespace
}  // namespace tzsdk
