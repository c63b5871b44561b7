/*
 * Exercises the conference back end against simulated conferences and, in the race fixture,
 * against a client whose join, subscribe and leave answers the test calls by hand. A join records
 * every remote stream and its video codecs, subscribes only the wanted stream, makes a renderer
 * for it and hands the container to the delegate on the main queue as "rtc" then "rtcRemoteShow".
 * An exit sends a leave; on success the delegate hears "rtcRemoveRemoteView" on the client's event
 * queue before the back end clears its fields. The main queue runs only when a test calls
 * runPending() or fastForward(), which lets tests order the event queue's answers against the
 * queued hand-over.
 */
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "RtcTestSupport.h"
#include "platform/dispatch/ManualClock.h"
#include "platform/owt/simulated/SimulatedConference.h"
#include "platform/owt/simulated/SimulatedConferenceClient.h"
#include "platform/owt/simulated/SimulatedConferenceRegistry.h"
#include "platform/owt/simulated/SimulatedVideoTrack.h"
#include "src/rtc/OrvOwtRtc.h"
#include "support/LogCapture.h"
#include "support/ManualClockScope.h"
#include "support/SimulatedConferenceScope.h"

namespace tzsdk {
namespace {

using owt::AudioCodec;
using owt::SimulatedConference;
using owt::SimulatedConferenceRegistry;
using owt::SimulatedStream;
using owt::SimulatedVideoSource;
using owt::VideoCodec;
using test::RecordingRenderer;
using test::RecordingRtcDelegate;
using test::waitFor;
using Texts = std::vector<std::string>;
using CodecMap = std::map<std::string, std::vector<VideoCodec>>;

// The conference back end against a simulated conference holding the virtual human's stream
// ("human") under "token-1", with renderers that record what they get.
class OrvOwtRtcTest : public ::testing::Test {
 protected:
  // frameRate 0 makes the source send a frame only on pushFrame(), so frame counts are exact. The
  // conference is registered under "token-1" before the back end exists, so any join with that
  // token finds it.
  OrvOwtRtcTest() {
    owt::SimulatedVideoSourceOptions options;
    options.width = 64;
    options.height = 96;
    options.frameRate = 0;  // frames only when pushed
    source_ = SimulatedVideoSource::make(options);
    SimulatedConferenceRegistry::add("token-1", conference_);
    rtc_ = std::make_shared<OrvOwtRtc>(OrvOwtRtc::Factories{
        {}, [this](std::shared_ptr<ui::View> container, bool hasMask) {
          auto renderer = std::make_shared<RecordingRenderer>(std::move(container), hasMask);
          std::lock_guard lock(mutex_);
          renderers_.push_back(renderer);
          return renderer;
        }});
    // Without a delegate no call is recorded, and joinAndWaitUntilShown() would wait in vain.
    rtc_->setDelegate(delegate_);
  }

  // A callback still running on the event queue may hold the back end a little longer: wait
  // for it, so that it ends inside this test.
  ~OrvOwtRtcTest() override {
    // The weak pointer observes the back end ending once the test's reference is dropped, possibly
    // later on the event queue. The registry is cleared afterwards so the next test starts with no
    // conferences.
    const std::weak_ptr<OrvOwtRtc> backEnd = rtc_;
    rtc_.reset();
    EXPECT_TRUE(waitFor([&] { return backEnd.expired(); }));
    SimulatedConferenceRegistry::clear();
  }

  // Null before any join, after a successful leave, and whenever the race fixture's hand-driven
  // client is in use.
  std::shared_ptr<owt::SimulatedConferenceClient> client() const {
    return std::dynamic_pointer_cast<owt::SimulatedConferenceClient>(rtc_->owtClient());
  }

  // Waits until the client has delivered `count` outcomes in all (each callback has returned).
  void waitForOutcomes(std::size_t count) {
    // deliveredCount() counts outcomes whose callbacks have returned: a join plus its subscription
    // gives 2, and a later leave makes it 3.
    const auto c = client();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(waitFor([&] { return c->deliveredCount() >= count; }));
    // Runs whatever those callbacks posted to the main queue, so that assertions see the hand-over
    // or its absence.
    mainQueue_.queue().runPending();
  }

  // Counts from the calls already made, so a second join on the same back end waits for its own
  // two calls ("rtc" and "rtcRemoteShow"), giving four in all.
  void joinAndWaitUntilShown(const std::string& token = "token-1") {
    const auto before = delegate_->count();
    rtc_->joinChannel(token, "human");
    ASSERT_TRUE(waitFor([&] { return delegate_->count() >= before + 2; }));
  }

  // Returns a copy taken under the lock, because the factory may append from another thread.
  std::vector<std::shared_ptr<RecordingRenderer>> renderers() const {
    std::lock_guard lock(mutex_);
    return renderers_;
  }

  // Declared first, so destroyed last, after every member that could still post to the main queue.
  test::ManualClockScope mainQueue_;
  test::SimulatedConferenceScope simulated_;
  test::LogCapture log_;
  std::shared_ptr<SimulatedVideoSource> source_;
  std::shared_ptr<SimulatedConference> conference_ = SimulatedConference::make();
  std::shared_ptr<RecordingRtcDelegate> delegate_ = std::make_shared<RecordingRtcDelegate>();
  std::shared_ptr<OrvOwtRtc> rtc_;
  // Mutable so that the const renderers() can lock it.
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<RecordingRenderer>> renderers_;
};

// One join yields exactly two delegate calls, both on the main thread, and the view handed over is
// the back end's container.
TEST_F(OrvOwtRtcTest, JoinSubscribesTheWantedStreamAndHandsOverTheContainerOnTheMainQueue) {
  conference_->addStream(SimulatedStream::withVideo("human", source_));
  joinAndWaitUntilShown();

  const auto calls = delegate_->calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, "rtc");
  EXPECT_EQ(calls[1].name, "rtcRemoteShow");
  EXPECT_EQ(calls[1].userId, "human");
  EXPECT_TRUE(calls[0].onMainThread);
  EXPECT_TRUE(calls[1].onMainThread);

  const auto container = rtc_->renderViewContainer();
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(calls[0].view, container);
  // The container arrives with an empty frame and a clear background; sizing and placing it is
  // left to the delegate.
  EXPECT_EQ(container->frame(), ui::Rect{});
  EXPECT_EQ(container->backgroundColor(), ui::Color::clear());

  ASSERT_EQ(renderers().size(), 1u);
  const auto renderer = renderers()[0];
  EXPECT_EQ(renderer->container, container);
  // The wanted stream is rendered with a mask, and the back end keeps the renderer as its render
  // view.
  EXPECT_TRUE(renderer->hasMask);
  EXPECT_EQ(rtc_->renderView(), renderer);
  ASSERT_NE(rtc_->remoteStream(), nullptr);
  EXPECT_EQ(rtc_->remoteStream()->streamId(), "human");
  EXPECT_NE(rtc_->subscription(), nullptr);
  EXPECT_EQ(rtc_->owtStreamId(), "human");
  EXPECT_EQ(conference_->joinTokens(), Texts{"token-1"});
  EXPECT_EQ(log_.texts(), Texts{"join channel"});

  // The renderer is on the stream's track: the size report, then the frames.
  source_->pushFrame();
  ASSERT_TRUE(waitFor([&] { return renderer->frames() == 1; }));
  // The size report comes before the first frame; its height of 192 is twice the source's 96 rows.
  EXPECT_EQ(renderer->events(), (Texts{"size 64x192", "frame"}));
}

// The stream offers only PCMA audio and VP8 and VP9 video, yet the request still asks for Opus
// then PCMU, and for H.264 alone.
TEST_F(OrvOwtRtcTest, TheSubscriptionAsksForOpusThenPcmuAndH264OnlyWhateverTheStreamOffers) {
  auto stream = SimulatedStream::withVideo("human", source_);
  stream.capabilities.audio.codecs = {{AudioCodec::pcma, 1, 8000}};
  stream.capabilities.video.codecs = {{VideoCodec::vp8, ""}, {VideoCodec::vp9, ""}};
  conference_->addStream(stream);
  joinAndWaitUntilShown();

  const auto requests = conference_->subscribeRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].streamId, "human");
  const auto& options = requests[0].options;
  ASSERT_TRUE(options.audio.has_value());
  ASSERT_TRUE(options.video.has_value());
  owt::AudioCodecParameters opus;
  opus.name = AudioCodec::opus;
  owt::AudioCodecParameters pcmu;
  pcmu.name = AudioCodec::pcmu;
  owt::VideoCodecParameters h264;
  h264.name = VideoCodec::h264;
  EXPECT_EQ(options.audio->codecs, (std::vector<owt::AudioCodecParameters>{opus, pcmu}));
  EXPECT_EQ(options.video->codecs, (std::vector<owt::VideoCodecParameters>{h264}));
  // Pins the underlying enum values of the requested codecs as well as their order.
  EXPECT_EQ(static_cast<int>(options.audio->codecs[0].name), 3);
  EXPECT_EQ(static_cast<int>(options.audio->codecs[1].name), 1);
  EXPECT_EQ(static_cast<int>(options.video->codecs[0].name), 3);
}

// One join outcome that leaves nothing subscribed; name labels the case in test names and failure
// output.
struct UnsubscribedCase {
  const char* name;
  std::vector<SimulatedStream> streams;
  Texts expectedIds;
  CodecMap expectedCodecs;
};
// Makes gtest print the case name rather than the struct's bytes.
void PrintTo(const UnsubscribedCase& c, std::ostream* os) { *os << c.name; }

// Capability codecs go into capabilities and published ones into settings.video; the codec map the
// back end builds lists both, capability codecs first.
SimulatedStream streamWith(std::string id, std::vector<VideoCodec> capability,
                           std::vector<VideoCodec> published) {
  SimulatedStream stream;
  stream.id = std::move(id);
  for (const auto codec : capability) stream.capabilities.video.codecs.push_back({codec, ""});
  for (const auto codec : published) {
    owt::VideoPublicationSettings setting;
    setting.codec.name = codec;
    stream.settings.video.push_back(setting);
  }
  return stream;
}

class OrvOwtRtcUnsubscribedTest : public OrvOwtRtcTest,
                                  public ::testing::WithParamInterface<UnsubscribedCase> {};

// The join succeeds, but the wanted stream is absent or has no video capability codecs, so the
// streams are recorded with no subscribe request, no delegate call and no log line beyond the
// join.
TEST_P(OrvOwtRtcUnsubscribedTest, IsRecordedButNotSubscribedNorLoggedNorReported) {
  for (const auto& stream : GetParam().streams) conference_->addStream(stream);
  rtc_->joinChannel("token-1", "human");
  // Only the join outcome is awaited, because no subscribe is ever sent in these cases.
  waitForOutcomes(1);

  EXPECT_EQ(rtc_->remoteStreamIdList(), GetParam().expectedIds);
  EXPECT_EQ(rtc_->remoteStreamMap().size(), GetParam().expectedIds.size());
  EXPECT_EQ(rtc_->videoCodecMap(), GetParam().expectedCodecs);
  EXPECT_TRUE(conference_->subscribeRequests().empty());
  EXPECT_EQ(delegate_->count(), 0u);
  EXPECT_EQ(rtc_->subscription(), nullptr);
  EXPECT_EQ(log_.texts(), Texts{"join channel"});
}

// The wanted stream with only published codecs is still not subscribed but keeps those codecs in
// the map; a stream with neither kind of codec gets no map entry at all.
INSTANTIATE_TEST_SUITE_P(
    JoinResults, OrvOwtRtcUnsubscribedTest,
    ::testing::Values(
        UnsubscribedCase{"NoStreamAtAll", {}, {}, {}},
        UnsubscribedCase{"NoStreamWithTheWantedId",
                         {streamWith("other", {VideoCodec::h264}, {})},
                         {"other"},
                         {{"other", {VideoCodec::h264}}}},
        UnsubscribedCase{"WantedStreamWithoutVideoCodecs",
                         {streamWith("human", {}, {VideoCodec::vp8, VideoCodec::h264})},
                         {"human"},
                         {{"human", {VideoCodec::vp8, VideoCodec::h264}}}},
        UnsubscribedCase{"WantedStreamWithNoVideoAtAll", {streamWith("human", {}, {})},
                         {"human"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// All three streams are recorded in arrival order. "a" maps to its capability codecs H.264 and VP8
// followed by its published VP9, "b" has no codecs and so no map entry, and only "human" is
// subscribed.
TEST_F(OrvOwtRtcTest, SeveralStreamsAreAllRecordedInOrderAndOnlyTheWantedOneSubscribed) {
  conference_->addStream(streamWith("a", {VideoCodec::h264, VideoCodec::vp8}, {VideoCodec::vp9}));
  conference_->addStream(SimulatedStream::withVideo("human", source_));
  conference_->addStream(streamWith("b", {}, {}));
  joinAndWaitUntilShown();

  EXPECT_EQ(rtc_->remoteStreamIdList(), (Texts{"a", "human", "b"}));
  const auto map = rtc_->remoteStreamMap();
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map.at("human")->streamId(), "human");
  EXPECT_EQ(rtc_->videoCodecMap(),
            (CodecMap{{"a", {VideoCodec::h264, VideoCodec::vp8, VideoCodec::vp9}},
                      {"human", {VideoCodec::h264, VideoCodec::h264}}}));
  const auto requests = conference_->subscribeRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].streamId, "human");
  EXPECT_EQ(delegate_->names(), (Texts{"rtc", "rtcRemoteShow"}));
}

// An exit with no client only logs, and an exit after a completed leave sends no second leave, so
// the leave count stays at 1 and removal is reported once.
TEST_F(OrvOwtRtcTest, ExitBeforeAnyJoinAndAfterALeaveOnlyLogs) {
  rtc_->exitChannel();
  EXPECT_EQ(rtc_->owtClient(), nullptr);
  EXPECT_EQ(log_.texts(), Texts{"rtc exit channel"});

  conference_->addStream(SimulatedStream::withVideo("human", source_));
  joinAndWaitUntilShown();
  rtc_->exitChannel();
  // The "leave channel" log line marks that the leave succeeded and the fields were cleared.
  ASSERT_TRUE(waitFor([&] { return log_.containsText("leave channel"); }));
  log_.clear();
  rtc_->exitChannel();
  EXPECT_EQ(log_.texts(), Texts{"rtc exit channel"});
  EXPECT_EQ(conference_->leaveRequestCount(), 1u);
  EXPECT_EQ(delegate_->names(), (Texts{"rtc", "rtcRemoteShow", "rtcRemoveRemoteView"}));
}

// The removal is reported on the client's event queue, not the main thread, while every field
// still holds its value; only afterwards are they cleared and the renderer detached from the
// track.
TEST_F(OrvOwtRtcTest, LeaveReportsOnTheEventQueueBeforeClearingAndTakesTheRendererViewOff) {
  conference_->addStream(SimulatedStream::withVideo("human", source_));
  joinAndWaitUntilShown();
  const auto container = rtc_->renderViewContainer();
  const auto renderer = rtc_->renderView();
  const auto stream = rtc_->remoteStream();
  const auto subscription = rtc_->subscription();
  const auto client = this->client();
  ASSERT_NE(container, nullptr);
  ASSERT_NE(renderer, nullptr);
  ASSERT_NE(stream, nullptr);
  // What the renderer would have put there at the first size report.
  const auto rendererView = ui::View::make();
  container->addSubview(rendererView);

  struct Seen {
    bool onEventQueue = false;
    bool onMainThread = true;
    bool fieldsStillSet = false;
  };
  std::optional<Seen> seen;
  std::mutex seenMutex;
  // Runs on the event queue while the test thread reads seen later, hence seenMutex.
  delegate_->onRemoveRemoteView = [&](const std::shared_ptr<ui::View>& view) {
    Seen s;
    s.onEventQueue = client->isEventQueueCurrent();
    s.onMainThread = dispatch::MainQueue::shared().isMainThread();
    s.fieldsStillSet = view == container && rtc_->renderViewContainer() == container &&
                       rtc_->owtClient() == client && rtc_->renderView() == renderer &&
                       rtc_->remoteStream() == stream;
    std::lock_guard lock(seenMutex);
    seen = s;
  };

  log_.clear();
  rtc_->exitChannel();
  ASSERT_TRUE(waitFor(
      [&] { return container->subviews().empty() && log_.containsText("leave channel"); }));
  {
    std::lock_guard lock(seenMutex);
    ASSERT_TRUE(seen.has_value());
    EXPECT_TRUE(seen->onEventQueue);
    EXPECT_FALSE(seen->onMainThread);
    EXPECT_TRUE(seen->fieldsStillSet);
  }
  EXPECT_EQ(rendererView->superview(), nullptr);
  EXPECT_EQ(log_.texts(), (Texts{"rtc exit channel", "leave channel"}));

  // The subscription and stream id survive the leave, while the client, views, stream and both
  // records are cleared.
  EXPECT_EQ(rtc_->owtClient(), nullptr);
  EXPECT_EQ(rtc_->renderViewContainer(), nullptr);
  EXPECT_EQ(rtc_->renderView(), nullptr);
  EXPECT_EQ(rtc_->remoteStream(), nullptr);
  EXPECT_EQ(rtc_->subscription(), subscription) << "the stopped subscription object stays";
  EXPECT_EQ(rtc_->owtStreamId(), "human");
  EXPECT_TRUE(rtc_->remoteStreamIdList().empty());
  EXPECT_TRUE(rtc_->remoteStreamMap().empty());
  EXPECT_TRUE(rtc_->videoCodecMap().empty());
  EXPECT_EQ(conference_->activeSubscriptionCount(), 0u);
  const auto track = std::dynamic_pointer_cast<owt::SimulatedVideoTrack>(
      stream->mediaStream()->videoTracks()[0]);
  EXPECT_EQ(track->rendererCount(), 0u);
}

// An application may let go of its last reference to the owner while the leave is answered:
// the reference the report on the event queue holds must not end the owner there.
TEST_F(OrvOwtRtcTest, AnOwnerLetGoOfDuringTheLeaveReportEndsOnTheMainThread) {
  // The destructor stores 1 if it ran on the main thread and 0 otherwise; -1 means it has not run
  // yet.
  struct Owner final : test::RecordingRtcDelegate {
    explicit Owner(std::atomic<int>* endedOnMain) : endedOnMain(endedOnMain) {}
    ~Owner() override { endedOnMain->store(dispatch::MainQueue::shared().isMainThread() ? 1 : 0); }
    std::atomic<int>* endedOnMain;
  };
  std::atomic<int> endedOnMain{-1};
  auto owner = std::make_shared<Owner>(&endedOnMain);
  rtc_->setDelegate(owner);
  conference_->addStream(SimulatedStream::withVideo("human", source_));
  rtc_->joinChannel("token-1", "human");
  ASSERT_TRUE(waitFor([&] { return owner->count() >= 2; }));

  // The report waits on the event queue until the main thread has dropped the owner.
  std::atomic<bool> dropped{false};
  // The report spins on the event queue until a task on the main queue has dropped the test's
  // reference, so the report's own reference is the last one left; the owner must still end on the
  // main thread.
  owner->onRemoveRemoteView = [&](const std::shared_ptr<ui::View>&) {
    dispatch::MainQueue::shared().post([&] {
      owner.reset();
      dropped = true;
    });
    while (!dropped) std::this_thread::yield();
  };
  rtc_->exitChannel();
  ASSERT_TRUE(waitFor([&] { return endedOnMain != -1; }));
  EXPECT_EQ(endedOnMain, 1);
}

// A failed leave is logged with the error text and clears nothing; a second exit sends another
// leave over the same client, whose outcomes then total 4: join, subscribe, failed leave and
// leave.
TEST_F(OrvOwtRtcTest, AFailedLeaveIsLoggedKeepsEverythingAndASecondExitLeavesAgain) {
  conference_->addStream(SimulatedStream::withVideo("human", source_));
  joinAndWaitUntilShown();
  const auto client = this->client();
  const auto container = rtc_->renderViewContainer();
  conference_->setLeaveOutcome(owt::ScriptedOutcome::failure({503, "server busy"}));
  log_.clear();

  rtc_->exitChannel();
  waitForOutcomes(3);  // join, subscribe, leave
  EXPECT_EQ(log_.texts(),
            (Texts{"rtc exit channel",
                   "leave channel fail Error Domain=owt.conference Code=503 \"server busy\""}));
  EXPECT_EQ(rtc_->owtClient(), client);
  EXPECT_EQ(rtc_->renderViewContainer(), container);
  EXPECT_NE(rtc_->renderView(), nullptr);
  EXPECT_NE(rtc_->subscription(), nullptr);
  EXPECT_EQ(delegate_->names(), (Texts{"rtc", "rtcRemoteShow"}));

  conference_->setLeaveOutcome(owt::ScriptedOutcome::success());
  rtc_->exitChannel();
  ASSERT_TRUE(waitFor([&] { return client->deliveredCount() == 4; })) << "the same client left";
  EXPECT_TRUE(log_.containsText("leave channel"));
  EXPECT_EQ(conference_->leaveRequestCount(), 2u);
  EXPECT_EQ(rtc_->owtClient(), nullptr);
  EXPECT_EQ(delegate_->names(), (Texts{"rtc", "rtcRemoteShow", "rtcRemoveRemoteView"}));
}

// The second join reuses the client but makes a fresh container, and the first container,
// including the subview added here, is left untouched.
TEST_F(OrvOwtRtcTest, ASecondJoinReusesTheClientWithANewEmptyContainer) {
  conference_->addStream(SimulatedStream::withVideo("human", source_));
  SimulatedConferenceRegistry::add("token-2", conference_);
  joinAndWaitUntilShown("token-1");
  const auto client = rtc_->owtClient();
  const auto first = rtc_->renderViewContainer();
  first->addSubview(ui::View::make());

  joinAndWaitUntilShown("token-2");
  EXPECT_EQ(rtc_->owtClient(), client);
  const auto second = rtc_->renderViewContainer();
  ASSERT_NE(second, first);
  EXPECT_TRUE(second->subviews().empty());
  EXPECT_EQ(first->subviews().size(), 1u) << "the old container is left as it is";
  EXPECT_EQ(conference_->joinTokens(), (Texts{"token-1", "token-2"}));

  const auto calls = delegate_->calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].view, first);
  EXPECT_EQ(calls[2].name, "rtc");
  EXPECT_EQ(calls[2].view, second);
  ASSERT_EQ(renderers().size(), 2u);
  EXPECT_EQ(renderers()[1]->container, second);

  // The records grow; a stream seen again has its codec entry rebuilt, not doubled.
  EXPECT_EQ(rtc_->remoteStreamIdList(), (Texts{"human", "human"}));
  // The id list has "human" twice, but its codec map entry is rebuilt to the same H.264 pair
  // instead of growing to four.
  EXPECT_EQ(rtc_->videoCodecMap(), (CodecMap{{"human", {VideoCodec::h264, VideoCodec::h264}}}));
  EXPECT_EQ(log_.texts(), (Texts{"join channel", "join channel"}));
}

// A join that fails; scripted is empty when the token itself is unknown to the registry, as with
// "stale".
struct JoinFailureCase {
  const char* name;
  std::string token;
  std::optional<owt::ConferenceError> scripted;
  std::string expectedStdout;
};
void PrintTo(const JoinFailureCase& c, std::ostream* os) { *os << c.name; }

class OrvOwtRtcJoinFailureTest : public OrvOwtRtcTest,
                                 public ::testing::WithParamInterface<JoinFailureCase> {};

// A failed join prints the error on standard output only: nothing is logged beyond the join, the
// delegate hears nothing, and the client and container are kept.
TEST_P(OrvOwtRtcJoinFailureTest, GoesOnlyToStandardOutput) {
  conference_->addStream(SimulatedStream::withVideo("human", source_));
  if (GetParam().scripted) {
    conference_->setJoinOutcome(owt::ScriptedOutcome::failure(*GetParam().scripted));
  }
  ::testing::internal::CaptureStdout();
  rtc_->joinChannel(GetParam().token, "human");
  waitForOutcomes(1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), GetParam().expectedStdout);
  EXPECT_EQ(log_.texts(), Texts{"join channel"});
  EXPECT_EQ(delegate_->count(), 0u);
  EXPECT_NE(rtc_->owtClient(), nullptr) << "the client stays";
  EXPECT_NE(rtc_->renderViewContainer(), nullptr) << "the container stays";
}

INSTANTIATE_TEST_SUITE_P(
    Joins, OrvOwtRtcJoinFailureTest,
    ::testing::Values(
        JoinFailureCase{"UnknownToken", "stale", std::nullopt,
                        "Error Domain=owt.conference Code=1101 \"no conference admits this "
                        "token\"\n"},
        JoinFailureCase{"Refused", "token-1", owt::ConferenceError{403, "token expired"},
                        "Error Domain=owt.conference Code=403 \"token expired\"\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed subscription prints nothing, makes no renderer and tells the delegate nothing; two
// outcomes are awaited, the join and the subscribe.
TEST_F(OrvOwtRtcTest, ASubscribeFailureIsIgnored) {
  conference_->addStream(SimulatedStream::withVideo("human", source_));
  conference_->setSubscribeOutcome(owt::ScriptedOutcome::failure({500, "no capacity"}));
  ::testing::internal::CaptureStdout();
  rtc_->joinChannel("token-1", "human");
  waitForOutcomes(2);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(log_.texts(), Texts{"join channel"});
  EXPECT_EQ(delegate_->count(), 0u);
  EXPECT_EQ(rtc_->subscription(), nullptr);
  EXPECT_EQ(rtc_->renderView(), nullptr);
  EXPECT_TRUE(renderers().empty());
}

TEST_F(OrvOwtRtcTest, WithoutADelegateEveryOtherStepRuns) {
  rtc_->setDelegate({});
  conference_->addStream(SimulatedStream::withVideo("human", source_));
  rtc_->joinChannel("token-1", "human");
  // With no delegate there are no calls to count, so readiness is judged by the render view being
  // set.
  ASSERT_TRUE(waitFor([&] { return rtc_->renderView() != nullptr; }));
  waitForOutcomes(2);
  EXPECT_NE(rtc_->remoteStream(), nullptr);
  rtc_->exitChannel();
  ASSERT_TRUE(waitFor([&] { return log_.containsText("leave channel"); }));
  EXPECT_EQ(rtc_->owtClient(), nullptr);
  EXPECT_EQ(delegate_->count(), 0u);
}

// The conference keeps its own manual clock, so its join answer waits until the test advances one
// second. The exit meanwhile is answered first, the client is cleared, and no view was ever
// reported.
TEST_F(OrvOwtRtcTest, AnExitWhileTheJoinIsOnItsWayBringsNoStreamBack) {
  const auto clock = std::make_shared<dispatch::ManualClock>();
  const auto slow = SimulatedConference::make("slow", clock);
  slow->addStream(SimulatedStream::withVideo("human", source_));
  slow->setJoinOutcome(owt::ScriptedOutcome::success(std::chrono::seconds(1)));
  SimulatedConferenceRegistry::add("token-slow", slow);

  ::testing::internal::CaptureStdout();
  rtc_->joinChannel("token-slow", "human");
  const auto client = this->client();
  const auto container = rtc_->renderViewContainer();
  rtc_->exitChannel();
  ASSERT_TRUE(waitFor([&] { return client->deliveredCount() == 1; }));  // the leave
  EXPECT_EQ(rtc_->owtClient(), nullptr);
  EXPECT_TRUE(delegate_->names().empty()) << "no view was handed over, so none is removed";

  // The late join is answered with error 1104 on standard output and must not lead to a subscribe.
  clock->advance(std::chrono::seconds(1));
  ASSERT_TRUE(waitFor([&] { return client->deliveredCount() == 2; }));  // the join
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Error Domain=owt.conference Code=1104 \"left before the join completed\"\n");
  // Runs anything the late join answer posted to the main queue before the absence of delegate
  // calls is checked.
  mainQueue_.queue().runPending();
  EXPECT_TRUE(slow->subscribeRequests().empty());
  EXPECT_TRUE(delegate_->names().empty());
  EXPECT_EQ(log_.texts(), (Texts{"join channel", "rtc exit channel", "leave channel"}));
}

// A client whose answers the test gives by hand, in any order, on the test's thread.
class HandDrivenClient final : public owt::ConferenceClient {
 public:
  // Keeps only the success callback of each call and drops the failure one; a still-empty member
  // means that call was never made.
  void join(const std::string&, std::function<void(std::shared_ptr<owt::ConferenceInfo>)> ok,
            OnFailure) override {
    joined = std::move(ok);
  }
  void subscribe(std::shared_ptr<owt::RemoteStream>, owt::ConferenceSubscribeOptions,
                 std::function<void(std::shared_ptr<owt::ConferenceSubscription>)> ok,
                 OnFailure) override {
    subscribed = std::move(ok);
  }
  void leave(std::function<void()> ok, OnFailure) override { left = std::move(ok); }

  std::function<void(std::shared_ptr<owt::ConferenceInfo>)> joined;
  std::function<void(std::shared_ptr<owt::ConferenceSubscription>)> subscribed;
  std::function<void()> left;
};

// Counts stop() calls, so a test can check the back end stops a subscription exactly once.
class CountingSubscription final : public owt::ConferenceSubscription {
 public:
  std::string subscriptionId() const override { return "s"; }
  void stop() override { ++stops; }
  int stops = 0;
};

class OrvOwtRtcRaceTest : public OrvOwtRtcTest {
 protected:
  // Replaces the back end the base constructor made. The client factory reads client_ when the
  // back end asks for a client, so a client_ swapped between joins is the one the next join uses.
  OrvOwtRtcRaceTest() {
    rtc_ = std::make_shared<OrvOwtRtc>(OrvOwtRtc::Factories{
        [this](const owt::ConferenceClientConfiguration&) { return client_; },
        [this](std::shared_ptr<ui::View> container, bool hasMask) {
          auto renderer = std::make_shared<RecordingRenderer>(std::move(container), hasMask);
          std::lock_guard lock(mutex_);
          renderers_.push_back(renderer);
          return renderer;
        }});
    rtc_->setDelegate(delegate_);
  }

  // Joins and answers the join with the virtual human's stream; the subscription is pending.
  void joinUntilSubscribing() {
    // The stream is built by hand with a SimulatedVideoTrack so tests can read how many renderers
    // it holds. The join is answered on the test thread, and a subscribe must have been sent in
    // reply.
    rtc_->joinChannel("token", "human");
    auto info = std::make_shared<owt::ConferenceInfo>();
    auto stream = std::make_shared<owt::RemoteStream>(
        "human", SimulatedStream::withVideo("human", nullptr).capabilities,
        owt::PublicationSettings{});
    stream->setMediaStream(std::make_shared<owt::MediaStream>(
        "human", std::vector<std::shared_ptr<owt::VideoTrack>>{
                     std::make_shared<owt::SimulatedVideoTrack>("video")}));
    info->remoteStreams.push_back(stream);
    ASSERT_TRUE(client_->joined);
    client_->joined(info);
    ASSERT_TRUE(client_->subscribed);
  }

  std::shared_ptr<HandDrivenClient> client_ = std::make_shared<HandDrivenClient>();
  std::shared_ptr<CountingSubscription> subscription_ = std::make_shared<CountingSubscription>();
};

// The leave succeeds first and the subscription afterwards: the late subscription is stopped once,
// no renderer is made and nothing is shown.
TEST_F(OrvOwtRtcRaceTest, ASubscriptionThatSucceedsAfterASuccessfulLeaveIsStoppedAndNotShown) {
  joinUntilSubscribing();
  rtc_->exitChannel();
  ASSERT_TRUE(client_->left);
  client_->left();
  client_->subscribed(subscription_);
  mainQueue_.queue().runPending();

  EXPECT_EQ(subscription_->stops, 1);
  EXPECT_TRUE(renderers().empty());
  EXPECT_EQ(rtc_->renderView(), nullptr);
  EXPECT_EQ(rtc_->remoteStream(), nullptr);
  EXPECT_TRUE(delegate_->names().empty());
}

// The hand-over is queued before the exit, and the leave succeeds before the main queue runs; the
// queued hand-over then reports nothing and the subscription is stopped once.
TEST_F(OrvOwtRtcRaceTest, ALeaveThatOvertakesTheHandOverCancelsIt) {
  joinUntilSubscribing();
  client_->subscribed(subscription_);  // the hand-over is now waiting on the main queue
  rtc_->exitChannel();
  client_->left();
  mainQueue_.queue().runPending();
  EXPECT_TRUE(delegate_->names().empty()) << "nothing was shown, so nothing is reported removed";
  EXPECT_EQ(subscription_->stops, 1);
}

// The owner closed its media while the subscription or its hand-over was on its way, and the
// leave is still unanswered when the main queue runs: the stream must not be shown.
TEST_F(OrvOwtRtcRaceTest, AHandOverAfterTheOwnerAskedToLeaveShowsNothing) {
  // Each pass uses a fresh client, subscription and delegate on the same back end; after the first
  // pass's leave the client is cleared, so the second join takes the new client_.
  for (const bool subscribedFirst : {false, true}) {
    SCOPED_TRACE(subscribedFirst ? "hand-over queued before the exit" : "subscribed after the exit");
    client_ = std::make_shared<HandDrivenClient>();
    subscription_ = std::make_shared<CountingSubscription>();
    delegate_ = std::make_shared<RecordingRtcDelegate>();
    rtc_->setDelegate(delegate_);
    joinUntilSubscribing();
    const auto stream = rtc_->remoteStreamMap().at("human");
    const auto track = std::dynamic_pointer_cast<owt::SimulatedVideoTrack>(
        stream->mediaStream()->videoTracks()[0]);

    if (subscribedFirst) client_->subscribed(subscription_);
    rtc_->exitChannel();
    if (!subscribedFirst) client_->subscribed(subscription_);
    // The leave is still unanswered here, yet the stream must neither be reported nor get a
    // renderer on its track.
    mainQueue_.queue().runPending();
    EXPECT_TRUE(delegate_->names().empty()) << "neither the view nor the stream is reported";
    EXPECT_EQ(track->rendererCount(), 0u);

    ASSERT_TRUE(client_->left);
    // Once the leave succeeds there is still no removal report, because nothing was ever shown.
    client_->left();
    mainQueue_.queue().runPending();
    EXPECT_TRUE(delegate_->names().empty());
    EXPECT_EQ(subscription_->stops, 1);
    EXPECT_EQ(rtc_->owtClient(), nullptr);
  }
}

// The leave is never answered, so the client stays; a later join on that same client must show its
// stream again in spite of the earlier exit.
TEST_F(OrvOwtRtcRaceTest, AJoinAfterAnExitShowsItsStreamAgainWhenTheLeaveFailed) {
  joinUntilSubscribing();
  rtc_->exitChannel();
  client_->left = nullptr;  // the leave failed: its success callback is let go
  // The failure changes nothing; the owner starts the media again.
  joinUntilSubscribing();
  client_->subscribed(subscription_);
  mainQueue_.queue().runPending();
  EXPECT_EQ(delegate_->names(), (Texts{"rtc", "rtcRemoteShow"}));
}

// A track that reports the frame size the moment a renderer is added, as a stream already
// running may; the renderer then asks the main queue for its view at once.
class SizeAtOnceTrack final : public owt::VideoTrack {
 public:
  // Reports its size synchronously inside addRenderer(), before any frame.
  std::string trackId() const override { return "video"; }
  void addRenderer(std::shared_ptr<owt::VideoRenderer> renderer) override {
    renderer->setSize({360, 1280});
  }
  void removeRenderer(const std::shared_ptr<owt::VideoRenderer>&) override {}
};

// The build the renderer posts during addRenderer() must find the delegate already told "rtc" and
// "rtcRemoteShow", so the hand-over has to reach the main queue first.
TEST_F(OrvOwtRtcRaceTest, TheContainerIsHandedOverBeforeTheRendererCanAskForItsView) {
  // Stands for the stream renderer: its size report schedules the view build on the main
  // queue, which notes what the delegate had been told by then.
  struct Renderer final : owt::VideoRenderer {
    std::function<void()> onBuild;
    // Queues the build at the moment of the size report, so its position on the main queue against
    // the hand-over is what the test checks.
    void setSize(ui::Size) override { dispatch::MainQueue::shared().post(onBuild); }
    void renderFrame(std::shared_ptr<const owt::VideoFrame>) override {}
  };
  std::vector<std::string> toldBeforeBuild;
  rtc_ = std::make_shared<OrvOwtRtc>(OrvOwtRtc::Factories{
      [this](const owt::ConferenceClientConfiguration&) { return client_; },
      [&](std::shared_ptr<ui::View>, bool) {
        auto renderer = std::make_shared<Renderer>();
        renderer->onBuild = [&] { toldBeforeBuild = delegate_->names(); };
        return renderer;
      }});
  rtc_->setDelegate(delegate_);
  rtc_->joinChannel("token", "human");
  auto info = std::make_shared<owt::ConferenceInfo>();
  auto stream = std::make_shared<owt::RemoteStream>(
      "human", SimulatedStream::withVideo("human", nullptr).capabilities, owt::PublicationSettings{});
  stream->setMediaStream(std::make_shared<owt::MediaStream>(
      "human", std::vector<std::shared_ptr<owt::VideoTrack>>{std::make_shared<SizeAtOnceTrack>()}));
  info->remoteStreams.push_back(stream);
  client_->joined(info);
  client_->subscribed(subscription_);
  mainQueue_.queue().runPending();
  EXPECT_EQ(toldBeforeBuild, (Texts{"rtc", "rtcRemoteShow"}));
}

// The factory runs the main queue while the renderer is still being made, and "rtcRemoteShow" must
// still find the stream set, the renderer recorded and exactly one renderer on the track.
TEST_F(OrvOwtRtcRaceTest, TheStreamIsReportedShownOnlyWithItsRendererAndStreamInPlace) {
  // The main queue may run at any moment while the event queue is inside the subscribe
  // callback; here it runs while the renderer is being made.
  rtc_ = std::make_shared<OrvOwtRtc>(OrvOwtRtc::Factories{
      [this](const owt::ConferenceClientConfiguration&) { return client_; },
      [this](std::shared_ptr<ui::View> container, bool hasMask) {
        // Runs the main queue in the middle of the subscribe callback, as the real main thread
        // might.
        mainQueue_.queue().runPending();
        auto renderer = std::make_shared<RecordingRenderer>(std::move(container), hasMask);
        std::lock_guard lock(mutex_);
        renderers_.push_back(renderer);
        return renderer;
      }});
  rtc_->setDelegate(delegate_);
  std::optional<bool> inPlace;
  delegate_->onRemoteShow = [&](const std::string&) {
    const auto stream = rtc_->remoteStream();
    const auto renderer = rtc_->renderView();
    const auto track = stream ? std::dynamic_pointer_cast<owt::SimulatedVideoTrack>(
                                    stream->mediaStream()->videoTracks()[0])
                              : nullptr;
    // True only if the renderer the back end reports is the one recorded and the track holds
    // exactly one renderer.
    inPlace = renderer && renderers().size() == 1 && renderer == renderers()[0] && track &&
              track->rendererCount() == 1;
  };
  joinUntilSubscribing();
  client_->subscribed(subscription_);
  mainQueue_.queue().runPending();
  EXPECT_EQ(delegate_->names(), (Texts{"rtc", "rtcRemoteShow"}));
  ASSERT_TRUE(inPlace.has_value());
  EXPECT_TRUE(*inPlace) << "a frame sent once the stream is shown reaches the renderer";
}

// The hand-over waits on the main queue, which may never run again (the process exits): the
// back end still goes with its owner.
TEST_F(OrvOwtRtcRaceTest, AHandOverWaitingOnTheMainQueueDoesNotHoldTheBackEnd) {
  // The hand-over queued on the main queue must not keep the back end alive: dropping the test's
  // reference ends it at once, and running the queue afterwards reports nothing.
  joinUntilSubscribing();
  client_->subscribed(subscription_);
  const std::weak_ptr<OrvOwtRtc> backEnd = rtc_;
  rtc_.reset();
  EXPECT_TRUE(backEnd.expired());
  mainQueue_.queue().runPending();
  EXPECT_TRUE(delegate_->names().empty());
}

// A join answered after the back end has ended (logged as "rtc deinit") is ignored, so no
// subscribe is sent.
TEST_F(OrvOwtRtcRaceTest, AJoinAnsweredAfterTheBackEndIsGoneDoesNothing) {
  rtc_->joinChannel("token", "human");
  ASSERT_TRUE(client_->joined);
  rtc_.reset();
  EXPECT_TRUE(log_.containsText("rtc deinit"));
  auto info = std::make_shared<owt::ConferenceInfo>();
  info->remoteStreams.push_back(std::make_shared<owt::RemoteStream>(
      "human", SimulatedStream::withVideo("human", nullptr).capabilities,
      owt::PublicationSettings{}));
  client_->joined(info);
  EXPECT_FALSE(client_->subscribed);
}

}  // namespace
}  // namespace tzsdk
