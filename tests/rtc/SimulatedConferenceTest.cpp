#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RtcTestSupport.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/owt/ConferenceClientFactory.h"
#include "platform/owt/simulated/SimulatedConference.h"
#include "platform/owt/simulated/SimulatedConferenceClient.h"
#include "platform/owt/simulated/SimulatedConferenceRegistry.h"
#include "platform/owt/simulated/SimulatedFigure.h"
#include "support/ManualClockScope.h"
#include "support/SimulatedConferenceScope.h"

namespace tzsdk {
namespace {

using namespace std::chrono_literals;
using owt::SimulatedConference;
using owt::SimulatedConferenceClient;
using owt::SimulatedConferenceRegistry;
using owt::SimulatedFigure;
using owt::SimulatedStream;
using owt::SimulatedVideoSource;
using test::RecordingRenderer;
using test::waitFor;

// Where each outcome of a client call arrived.
struct Arrival {
  std::atomic<bool> done{false};
  std::atomic<bool> succeeded{false};
  std::atomic<bool> onEventQueue{false};
  std::atomic<bool> onFailureThread{false};
  std::atomic<bool> onMainThread{false};
  std::atomic<int> errorCode{0};
};

class SimulatedConferenceTest : public ::testing::Test {
 protected:
  test::SimulatedConferenceScope simulated_;
  void TearDown() override { SimulatedConferenceRegistry::clear(); }

  std::shared_ptr<SimulatedConferenceClient> makeClient() {
    return std::dynamic_pointer_cast<SimulatedConferenceClient>(
        owt::ConferenceClientFactory::make(owt::ConferenceClientConfiguration{}));
  }

  // Records the thread and outcome of a callback of `client`.
  static void note(Arrival& arrival, const SimulatedConferenceClient& client, bool succeeded,
                   int code = 0) {
    arrival.succeeded = succeeded;
    arrival.errorCode = code;
    arrival.onEventQueue = client.isEventQueueCurrent();
    arrival.onFailureThread = client.isFailureThreadCurrent();
    arrival.onMainThread = dispatch::MainQueue::shared().isMainThread();
    arrival.done = true;
  }

  std::shared_ptr<owt::ConferenceInfo> join(SimulatedConferenceClient& client,
                                            const std::string& token, Arrival& arrival) {
    std::shared_ptr<owt::ConferenceInfo> result;
    std::mutex mutex;
    client.join(
        token,
        [&](std::shared_ptr<owt::ConferenceInfo> info) {
          {
            std::lock_guard lock(mutex);
            result = std::move(info);
          }
          note(arrival, client, true);
        },
        [&](const owt::ConferenceError& error) { note(arrival, client, false, error.code); });
    EXPECT_TRUE(waitFor([&] { return arrival.done.load(); }));
    std::lock_guard lock(mutex);
    return result;
  }

  std::shared_ptr<owt::ConferenceSubscription> subscribe(
      SimulatedConferenceClient& client, const std::shared_ptr<owt::RemoteStream>& stream) {
    Arrival arrival;
    std::shared_ptr<owt::ConferenceSubscription> result;
    std::mutex mutex;
    client.subscribe(
        stream, owt::ConferenceSubscribeOptions(std::nullopt, std::nullopt),
        [&](std::shared_ptr<owt::ConferenceSubscription> subscription) {
          {
            std::lock_guard lock(mutex);
            result = std::move(subscription);
          }
          note(arrival, client, true);
        },
        [&](const owt::ConferenceError& error) { note(arrival, client, false, error.code); });
    EXPECT_TRUE(waitFor([&] { return arrival.done.load(); }));
    EXPECT_TRUE(arrival.onEventQueue);
    std::lock_guard lock(mutex);
    return result;
  }

  static std::shared_ptr<SimulatedVideoSource> pushOnlySource() {
    owt::SimulatedVideoSourceOptions options;
    options.width = 64;
    options.height = 96;
    options.frameRate = 0;
    return SimulatedVideoSource::make(options);
  }

  test::ManualClockScope mainQueue_;
};

TEST_F(SimulatedConferenceTest, SuccessesArriveOnTheEventQueueAndFailuresOnAnotherThread) {
  auto conference = SimulatedConference::make();
  conference->addStream(SimulatedStream::withVideo("a", nullptr));
  SimulatedConferenceRegistry::add("good", conference);
  const auto client = makeClient();

  Arrival unknown;
  EXPECT_EQ(join(*client, "nobody", unknown), nullptr);
  EXPECT_FALSE(unknown.succeeded);
  EXPECT_EQ(unknown.errorCode, owt::kConferenceNotFound);
  EXPECT_TRUE(unknown.onFailureThread);
  EXPECT_FALSE(unknown.onEventQueue);
  EXPECT_FALSE(unknown.onMainThread);

  Arrival joined;
  const auto info = join(*client, "good", joined);
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(joined.onEventQueue);
  EXPECT_FALSE(joined.onFailureThread);
  EXPECT_FALSE(joined.onMainThread);
  EXPECT_EQ(conference->joinTokens(), (std::vector<std::string>{"good"}));

  conference->setJoinOutcome(owt::ScriptedOutcome::failure({4711, "full"}));
  Arrival refused;
  join(*client, "good", refused);
  EXPECT_FALSE(refused.succeeded);
  EXPECT_EQ(refused.errorCode, 4711);
  EXPECT_TRUE(refused.onFailureThread);
}

TEST_F(SimulatedConferenceTest, AJoinListsTheScriptedStreamsInOrderAsFreshObjects) {
  auto conference = SimulatedConference::make("room-1");
  conference->addStream(SimulatedStream::withVideo("first", pushOnlySource()));
  owt::SimulatedStream audioOnly;
  audioOnly.id = "second";
  audioOnly.capabilities.audio.codecs = {{owt::AudioCodec::pcmu, 1, 8000}};
  conference->addStream(audioOnly);
  SimulatedConferenceRegistry::add("t", conference);
  const auto client = makeClient();

  Arrival first;
  const auto info = join(*client, "t", first);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->conferenceId, "room-1");
  ASSERT_EQ(info->remoteStreams.size(), 2u);
  const auto& video = *info->remoteStreams[0];
  EXPECT_EQ(video.streamId(), "first");
  ASSERT_EQ(video.capabilities().video.codecs.size(), 1u);
  EXPECT_EQ(video.capabilities().video.codecs[0].name, owt::VideoCodec::h264);
  ASSERT_EQ(video.settings().video.size(), 1u);
  EXPECT_EQ(video.settings().video[0].codec.name, owt::VideoCodec::h264);
  EXPECT_EQ(video.settings().video[0].resolution, (ui::Size{64, 192}));
  EXPECT_EQ(video.mediaStream(), nullptr) << "no media before a subscription";
  EXPECT_EQ(info->remoteStreams[1]->streamId(), "second");
  EXPECT_TRUE(info->remoteStreams[1]->capabilities().video.codecs.empty());

  Arrival again;
  const auto second = join(*client, "t", again);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second->remoteStreams[0], info->remoteStreams[0]);
}

TEST_F(SimulatedConferenceTest, DelaysFollowTheConferenceClock) {
  const auto clock = std::make_shared<dispatch::ManualClock>();
  auto conference = SimulatedConference::make("delayed", clock);
  SimulatedConferenceRegistry::add("t", conference);
  conference->setJoinOutcome(owt::ScriptedOutcome::success(2s));
  const auto slow = makeClient();
  Arrival slowArrival;
  slow->join(
      "t", [&](auto) { note(slowArrival, *slow, true); },
      [&](const auto&) { note(slowArrival, *slow, false); });

  // A request answered at once overtakes the delayed one on the conference's thread, so
  // once it is through the delayed answer is known to be waiting for the clock.
  conference->setJoinOutcome(owt::ScriptedOutcome::success());
  const auto quick = makeClient();
  Arrival quickArrival;
  join(*quick, "t", quickArrival);
  EXPECT_TRUE(quickArrival.succeeded);
  EXPECT_FALSE(slowArrival.done);

  clock->advance(2s);
  ASSERT_TRUE(waitFor([&] { return slowArrival.done.load(); }));
  EXPECT_TRUE(slowArrival.succeeded);
  EXPECT_TRUE(slowArrival.onEventQueue);
}

TEST_F(SimulatedConferenceTest, ASubscribedTrackReportsTheSizeThenFramesWithTheMaskBelow) {
  const auto source = pushOnlySource();
  auto conference = SimulatedConference::make();
  conference->addStream(SimulatedStream::withVideo("v", source));
  SimulatedConferenceRegistry::add("t", conference);
  const auto client = makeClient();
  Arrival joined;
  const auto info = join(*client, "t", joined);
  ASSERT_NE(info, nullptr);
  const auto stream = info->remoteStreams[0];

  const auto subscription = subscribe(*client, stream);
  ASSERT_NE(subscription, nullptr);
  EXPECT_EQ(conference->activeSubscriptionCount(), 1u);
  ASSERT_NE(stream->mediaStream(), nullptr);
  ASSERT_EQ(stream->mediaStream()->videoTracks().size(), 1u);
  const auto track = stream->mediaStream()->videoTracks()[0];
  const auto renderer = std::make_shared<RecordingRenderer>(nullptr, true);
  track->addRenderer(renderer);
  track->addRenderer(renderer);  // once is enough

  source->pushFrame();
  source->pushFrame();
  ASSERT_TRUE(waitFor([&] { return renderer->frames() == 2; }));
  EXPECT_EQ(renderer->events(), (std::vector<std::string>{"size 64x192", "frame", "frame"}));

  const auto pixels = test::pixelsOf(*renderer->lastFrame());
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(pixels->width(), 64);
  EXPECT_EQ(pixels->height(), 192);
  const auto luma = pixels->plane(0);
  const int maskTop = 96;
  EXPECT_EQ(luma.row(maskTop + 1)[1], SimulatedFigure::kTransparentLuma) << "corner: background";
  EXPECT_EQ(luma.row(maskTop + 90)[32], SimulatedFigure::kOpaqueLuma) << "bottom middle: shirt";
  EXPECT_EQ(luma.row(maskTop + 28)[32], SimulatedFigure::kOpaqueLuma) << "face";
  EXPECT_EQ(luma.row(1)[1], 16) << "the picture's background is black";

  // A second renderer gets its own size report before its first frame.
  const auto late = std::make_shared<RecordingRenderer>(nullptr, true);
  track->addRenderer(late);
  track->removeRenderer(renderer);
  source->pushFrame();
  ASSERT_TRUE(waitFor([&] { return late->frames() == 1; }));
  EXPECT_EQ(late->events(), (std::vector<std::string>{"size 64x192", "frame"}));
  EXPECT_EQ(renderer->frames(), 2u) << "a removed renderer is called no more";

  subscription->stop();
  EXPECT_EQ(conference->activeSubscriptionCount(), 0u);
  const auto sentBefore = source->framesSent();
  source->pushFrame();
  ASSERT_TRUE(waitFor([&] { return source->framesSent() > sentBefore; }));
  EXPECT_EQ(late->frames(), 1u) << "a stopped subscription delivers nothing";
}

TEST_F(SimulatedConferenceTest, PacedFramesFollowTheSourceClock) {
  const auto clock = std::make_shared<dispatch::ManualClock>();
  owt::SimulatedVideoSourceOptions options;
  options.width = 32;
  options.height = 32;
  options.frameRate = 25;
  options.clock = clock;
  const auto source = SimulatedVideoSource::make(options);
  auto conference = SimulatedConference::make();
  conference->addStream(SimulatedStream::withVideo("v", source));
  SimulatedConferenceRegistry::add("t", conference);
  const auto client = makeClient();
  Arrival joined;
  const auto stream = join(*client, "t", joined)->remoteStreams[0];
  const auto subscription = subscribe(*client, stream);
  ASSERT_NE(subscription, nullptr);

  ASSERT_TRUE(waitFor([&] { return source->framesSent() == 1; })) << "the first frame at once";
  clock->advance(40ms);
  ASSERT_TRUE(waitFor([&] { return source->framesSent() == 2; }));
  clock->advance(40ms);
  ASSERT_TRUE(waitFor([&] { return source->framesSent() == 3; }));

  subscription->stop();
  EXPECT_EQ(source->subscriberCount(), 0u);
}

TEST_F(SimulatedConferenceTest, LeaveEndsEverySubscriptionAndNeedsAJoinedConference) {
  auto conference = SimulatedConference::make();
  conference->addStream(SimulatedStream::withVideo("v", pushOnlySource()));
  SimulatedConferenceRegistry::add("t", conference);
  const auto client = makeClient();

  Arrival early;
  client->leave([&] { note(early, *client, true); },
                [&](const auto& e) { note(early, *client, false, e.code); });
  ASSERT_TRUE(waitFor([&] { return early.done.load(); }));
  EXPECT_FALSE(early.succeeded);
  EXPECT_EQ(early.errorCode, owt::kNotConnected);
  EXPECT_TRUE(early.onFailureThread);

  Arrival joined;
  const auto stream = join(*client, "t", joined)->remoteStreams[0];
  const auto subscription = subscribe(*client, stream);
  ASSERT_EQ(conference->activeSubscriptionCount(), 1u);

  conference->setLeaveOutcome(owt::ScriptedOutcome::failure({99, "busy"}));
  Arrival refused;
  client->leave([&] { note(refused, *client, true); },
                [&](const auto& e) { note(refused, *client, false, e.code); });
  ASSERT_TRUE(waitFor([&] { return refused.done.load(); }));
  EXPECT_EQ(refused.errorCode, 99);
  EXPECT_EQ(conference->activeSubscriptionCount(), 1u);

  conference->setLeaveOutcome(owt::ScriptedOutcome::success());
  Arrival left;
  client->leave([&] { note(left, *client, true); },
                [&](const auto& e) { note(left, *client, false, e.code); });
  ASSERT_TRUE(waitFor([&] { return left.done.load(); }));
  EXPECT_TRUE(left.succeeded);
  EXPECT_TRUE(left.onEventQueue);
  EXPECT_EQ(conference->leaveRequestCount(), 2u);
  EXPECT_EQ(conference->activeSubscriptionCount(), 0u);
  EXPECT_EQ(client->conference(), nullptr);
}

TEST_F(SimulatedConferenceTest, SubscribingToAStreamTheConferenceLacksFails) {
  auto conference = SimulatedConference::make();
  SimulatedConferenceRegistry::add("t", conference);
  const auto client = makeClient();
  Arrival joined;
  join(*client, "t", joined);
  Arrival refused;
  client->subscribe(
      std::make_shared<owt::RemoteStream>("ghost", owt::SubscriptionCapabilities{},
                                          owt::PublicationSettings{}),
      owt::ConferenceSubscribeOptions(std::nullopt, std::nullopt),
      [&](auto) { note(refused, *client, true); },
      [&](const auto& e) { note(refused, *client, false, e.code); });
  ASSERT_TRUE(waitFor([&] { return refused.done.load(); }));
  EXPECT_EQ(refused.errorCode, owt::kStreamNotFound);
  EXPECT_TRUE(refused.onFailureThread);
}

TEST(SimulatedFigure, TheMouthMovesOnlyWhileTalking) {
  for (long frame = 0; frame < 16; ++frame) {
    EXPECT_EQ(SimulatedFigure::mouthOpening(frame, false), 0.0);
  }
  EXPECT_DOUBLE_EQ(SimulatedFigure::mouthOpening(4, true), 1.0);
  EXPECT_DOUBLE_EQ(SimulatedFigure::mouthOpening(8, true), 0.0);

  // At the widest the mouth shows dark red where a closed mouth shows skin.
  const auto closed = video::PixelBuffer::makeNV12(360, 1280);
  const auto open = video::PixelBuffer::makeNV12(360, 1280);
  SimulatedFigure::draw(*closed, 4, false);
  SimulatedFigure::draw(*open, 4, true);
  const int mouthCentreY = static_cast<int>(0.355 * 640);
  const int x = 180;
  const int belowLip = mouthCentreY + 8;
  EXPECT_GT(closed->plane(0).row(belowLip)[x], open->plane(0).row(belowLip)[x] + 40);
}

TEST(SimulatedFigure, TheFigureStandsUprightOnATransparentBackground) {
  const auto frame = video::PixelBuffer::makeNV12(360, 1280);
  SimulatedFigure::draw(*frame, 0, false);
  const auto luma = frame->plane(0);
  const auto chroma = frame->plane(1);
  const auto cb = [&](int x, int y) { return chroma.row(y / 2)[(x / 2) * 2]; };
  const auto cr = [&](int x, int y) { return chroma.row(y / 2)[(x / 2) * 2 + 1]; };
  // Face near the top: skin (red over blue); shirt near the bottom: blue.
  EXPECT_GT(cr(180, 200), 140);
  EXPECT_LT(cb(180, 200), 120);
  EXPECT_GT(cb(180, 600), 160);
  EXPECT_LT(cr(180, 600), 128);
  // Mask: the figure opaque, the top corners and the sky above the head transparent.
  EXPECT_EQ(luma.row(640 + 200)[180], SimulatedFigure::kOpaqueLuma);
  EXPECT_EQ(luma.row(640 + 600)[180], SimulatedFigure::kOpaqueLuma);
  EXPECT_EQ(luma.row(640 + 20)[180], SimulatedFigure::kTransparentLuma);
  EXPECT_EQ(luma.row(640 + 600)[2], SimulatedFigure::kTransparentLuma);
  // The mask half carries no colour.
  EXPECT_EQ(cb(180, 640 + 600), 128);
  EXPECT_EQ(cr(180, 640 + 600), 128);
}

}  // namespace
}  // namespace tzsdk
