// The networked conference client against the stand-in's conference server over TLS on
// loopback. Suites whose name ends in "Media" carry real WebRTC media (the stand-in sends the
// simulated figure); the others stop before any media flows.
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <ostream>

#include <gtest/gtest.h>

#include "platform/owt/ConferenceClientFactory.h"
#include "platform/owt/network/ConferenceSignaling.h"
#include "platform/owt/network/NetworkConferenceClient.h"
#include "platform/owt/network/ReceivingSubscription.h"
#include "platform/owt/protocol/ConferenceErrorCode.h"
#include "platform/owt/protocol/ConferenceToken.h"
#include "platform/webrtc/PeerConnection.h"
#include "platform/webrtc/SdpSummary.h"
#include "rtc/RtcTestSupport.h"
#include "support/DiagnosticCapture.h"
#include "support/ManualClockScope.h"
#include "support/PeerWait.h"
#include "support/MockServiceScope.h"
#include "webrtc/WebRtcTestSupport.h"

namespace tzsdk::owt::network {
namespace {

using namespace std::chrono_literals;
using namespace protocol;
using nlohmann::json;
using test::RecordingRenderer;

constexpr int kWidth = 180;  // the figure's picture; frames are twice as tall
constexpr int kHeight = 320;

// One outcome of a client call: what came, how often, and on which of the client's threads.
template <typename T>
struct Outcome {
  std::mutex mutex;
  std::optional<T> value;
  std::optional<ConferenceError> error;
  int calls = 0;
  bool onEventQueue = false;
  bool onFailureThread = false;
  bool onMainThread = false;

  std::function<void(T)> success(const std::shared_ptr<NetworkConferenceClient>& client) {
    return [this, weak = std::weak_ptr<NetworkConferenceClient>(client)](T v) {
      std::lock_guard lock(mutex);
      value = std::move(v);
      note(weak);
    };
  }
  ConferenceClient::OnFailure failure(const std::shared_ptr<NetworkConferenceClient>& client) {
    return [this, weak = std::weak_ptr<NetworkConferenceClient>(client)](const ConferenceError& e) {
      std::lock_guard lock(mutex);
      error = e;
      note(weak);
    };
  }
  bool done() {
    std::lock_guard lock(mutex);
    return calls > 0;
  }
  bool succeeded() {
    std::lock_guard lock(mutex);
    return calls == 1 && value.has_value() && !error && onEventQueue && !onMainThread;
  }
  std::optional<ConferenceError> failed() {
    std::lock_guard lock(mutex);
    if (calls != 1 || value || !onFailureThread || onMainThread) return std::nullopt;
    return error;
  }

 private:
  void note(const std::weak_ptr<NetworkConferenceClient>& weak) {
    ++calls;
    onMainThread = dispatch::MainQueue::shared().isMainThread();
    if (const auto client = weak.lock()) {
      onEventQueue = client->isEventQueueCurrent();
      onFailureThread = client->isFailureThreadCurrent();
    }
  }
};
struct Left {};

// Received audio is discarded while it lives: tests play no sound.
struct SilentAudio {
  SilentAudio() { ::setenv("TZSDK_AUDIO_OUTPUT", "none", 1); }
  ~SilentAudio() { ::unsetenv("TZSDK_AUDIO_OUTPUT"); }
};

class NetworkClientTest : public ::testing::Test {
 public:
  ~NetworkClientTest() override {
    client_.reset();
    // The client's signalling ends on the main queue once it is let go of.
    EXPECT_TRUE(waitUntil([&] { return mock_->conference().openConnections() == 0; }));
  }

  static dispatch::MainQueue& queue() { return dispatch::MainQueue::shared(); }
  // Pumps the main queue until `done`, as long as a real peer may take on a busy machine.
  static bool waitUntil(const std::function<bool()>& done) { return queue().runUntil(done, test::kPeerWait); }
  // As the conference back end makes its clients (one transport for everything, candidates
  // accepted as they come), without a TURN server: there is none on loopback.
  static ConferenceClientConfiguration configuration() {
    ConferenceClientConfiguration c;
    c.rtcConfiguration().setBundlePolicy(BundlePolicy::maxBundle);
    c.rtcConfiguration().setContinualGatheringPolicy(ContinualGatheringPolicy::gatherContinually);
    return c;
  }
  static mock::MockService::Options serviceOptions(const test::ManualClockScope& clock) {
    mock::MockService::Options options;
    options.clock = clock.sharedClock();
    options.conference = true;
    options.figure = mock::FigureMedia::Options{kWidth, kHeight, 25};
    return options;
  }
  mock::ConferenceServer& conference() { return mock_->conference(); }
  template <class F>
  void changeScript(F&& change) {
    auto script = conference().script();
    change(script);
    conference().setScript(script);
  }
  std::string token() const { return mock_->chatScript().channelDetail.token; }
  std::vector<std::string> eventNames() const {
    std::vector<std::string> names;
    for (const auto& event : mock_->conference().events()) names.push_back(event.name);
    return names;
  }

  template <typename T>
  bool wait(Outcome<T>& outcome) {
    return waitUntil([&] { return outcome.done(); });
  }

  std::shared_ptr<ConferenceInfo> join() {
    Outcome<std::shared_ptr<ConferenceInfo>> joined;
    client_->join(token(), joined.success(client_), joined.failure(client_));
    EXPECT_TRUE(wait(joined));
    EXPECT_TRUE(joined.succeeded()) << (joined.error ? joined.error->message : "");
    return joined.value.value_or(nullptr);
  }
  void subscribe(const std::shared_ptr<RemoteStream>& stream, Outcome<std::shared_ptr<ConferenceSubscription>>& outcome) {
    client_->subscribe(stream, test::conferenceSubscription(), outcome.success(client_), outcome.failure(client_));
  }
  void leave(Outcome<Left>& outcome) {
    auto success = outcome.success(client_);
    client_->leave([success] { success(Left{}); }, outcome.failure(client_));
  }

  SilentAudio silentAudio_;
  test::ManualClockScope clock_;
  test::DiagnosticCapture diagnostics_;
  test::MockServiceScope mock_{serviceOptions(clock_)};
  std::shared_ptr<NetworkConferenceClient> client_ = NetworkConferenceClient::make(configuration());
};

// --- without media ---------------------------------------------------------------------------

TEST_F(NetworkClientTest, IsTheFactorysDefaultAndJoinsWithWhatTheServerAnnounces) {
  EXPECT_NE(std::dynamic_pointer_cast<NetworkConferenceClient>(ConferenceClientFactory::make({})), nullptr);

  const auto info = join();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->conferenceId, mock::ConferenceServer::kRoomId);
  ASSERT_EQ(info->remoteStreams.size(), 1u);
  const auto& stream = *info->remoteStreams[0];
  EXPECT_EQ(stream.streamId(), mock_->chatScript().channelDetail.owtStreamId);
  EXPECT_EQ(stream.capabilities().video.codecs, (std::vector<VideoCodecParameters>{{VideoCodec::h264, "B"}}));
  ASSERT_EQ(stream.settings().video.size(), 1u);
  EXPECT_EQ(stream.settings().video[0].resolution, (ui::Size{kWidth, kHeight}));
  EXPECT_EQ(stream.mediaStream(), nullptr) << "no media before a subscription";

  const auto login = conference().events("login").at(0).data.value();
  EXPECT_EQ(login["token"], token()) << "the token goes back as received";
  EXPECT_EQ(login["protocol"], "1.2");
  EXPECT_EQ(login["userAgent"]["sdk"], (json{{"type", "C++"}, {"version", NetworkConferenceClient::libraryVersion()}}));
  EXPECT_EQ(NetworkConferenceClient::libraryVersion(), "0.0.1");
  EXPECT_EQ(login["userAgent"]["os"]["name"], "Linux");

  Outcome<Left> left;
  leave(left);
  ASSERT_TRUE(wait(left));
  EXPECT_TRUE(left.succeeded());
  EXPECT_EQ(eventNames(), (std::vector<std::string>{"login", "logout"}));
  EXPECT_TRUE(waitUntil([&] { return conference().openConnections() == 0; })) << "the socket closes";

  Outcome<Left> again;
  leave(again);
  ASSERT_TRUE(wait(again));
  ASSERT_TRUE(again.failed());
  EXPECT_EQ(again.failed()->code, kClientInvalidState);
}

// One way a join fails per case, from the token to the login's answer.
struct JoinFailure {
  const char* name;
  std::function<std::string(NetworkClientTest&)> prepare;  // returns the token to join with
  int code;
  std::string message;  // contained in the error's message
  bool silent = false;   // the server takes the login and never answers
};

class JoinFailures : public NetworkClientTest, public ::testing::WithParamInterface<JoinFailure> {};

TEST_P(JoinFailures, ReportTheReasonOnTheFailureThread) {
  const auto& c = GetParam();
  const auto joinToken = c.prepare(*this);
  Outcome<std::shared_ptr<ConferenceInfo>> joined;
  client_->join(joinToken, joined.success(client_), joined.failure(client_));
  if (c.silent) {
    ASSERT_TRUE(waitUntil([&] { return !conference().events("login").empty(); }));
    clock_.fastForward(10s);  // the session's limit for an acknowledgement
  }
  ASSERT_TRUE(wait(joined));
  const auto error = joined.failed();
  ASSERT_TRUE(error) << "a failure, once, on the failure thread";
  EXPECT_EQ(error->code, c.code);
  EXPECT_NE(error->message.find(c.message), std::string::npos) << error->message;

  // The client is not in a conference: it may join again.
  Outcome<std::shared_ptr<ConferenceInfo>> second;
  changeScript([](auto& s) {
    s.connectError.reset();
    s.loginError.reset();
    s.acknowledge = true;
  });
  client_->join(token(), second.success(client_), second.failure(client_));
  ASSERT_TRUE(wait(second));
  EXPECT_TRUE(second.succeeded());
}

INSTANTIATE_TEST_SUITE_P(
    NetworkClient, JoinFailures,
    ::testing::Values(
        JoinFailure{"NotBase64", [](auto&) { return std::string("not a token!"); }, kConferenceInvalidToken, "Base64"},
        JoinFailure{"NotSecure",
                    [](auto& t) { return ConferenceToken::issue(t.mock_->host(), false, "id", "signature"); },
                    kConferenceNotSupported, "TLS"},
        JoinFailure{"NobodyListens",
                    [](auto&) { return ConferenceToken::issue("127.0.0.1:9", true, "id", "signature"); },
                    kConferenceUnknown, "could not be reached"},
        JoinFailure{"NamespaceRefused",
                    [](auto& t) {
                      t.changeScript([](auto& s) { s.connectError = "Server busy"; });
                      return t.token();
                    },
                    kConferenceUnknown, "refused the connection: Server busy"},
        JoinFailure{"LoginRefused",
                    [](auto& t) {
                      t.changeScript([](auto& s) { s.loginError = "Room is full"; });
                      return t.token();
                    },
                    kConferenceUnknown, "Room is full"},
        JoinFailure{"TokenNotIssuedHere",
                    [](auto& t) { return ConferenceToken::issue(t.mock_->host(), true, "forged", "signature"); },
                    kConferenceUnknown, "Invalid token"},
        JoinFailure{"LoginNeverAnswered",
                    [](auto& t) {
                      t.changeScript([](auto& s) { s.acknowledge = false; });
                      return t.token();
                    },
                    kConferenceUnknown, "did not answer the login", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetworkClientTest, SubscribingOutsideAConferenceOrToNothingFails) {
  Outcome<std::shared_ptr<ConferenceSubscription>> outside;
  subscribe(std::make_shared<RemoteStream>("s", SubscriptionCapabilities{}, PublicationSettings{}), outside);
  ASSERT_TRUE(wait(outside));
  ASSERT_TRUE(outside.failed());
  EXPECT_EQ(outside.failed()->code, kClientInvalidState);

  join();
  Outcome<std::shared_ptr<ConferenceSubscription>> nothing;
  subscribe(nullptr, nothing);
  ASSERT_TRUE(wait(nothing));
  ASSERT_TRUE(nothing.failed());
  EXPECT_EQ(nothing.failed()->code, kConferenceInvalidParam);

  Outcome<std::shared_ptr<ConferenceInfo>> twice;
  client_->join(token(), twice.success(client_), twice.failure(client_));
  ASSERT_TRUE(wait(twice));
  ASSERT_TRUE(twice.failed()) << "one conference at a time";
  EXPECT_EQ(twice.failed()->code, kClientInvalidState);
}

// One way a subscription fails before its media starts, per case: the server is told (when
// it knows the subscription) and the connection closes.
struct SubscribeFailure {
  const char* name;
  std::function<void(NetworkClientTest&)> script;
  std::function<void(NetworkClientTest&)> afterRequest;  // once the offer reached the server
  int code;
  std::string message;
  bool unsubscribes;
};

class SubscribeFailures : public NetworkClientTest, public ::testing::WithParamInterface<SubscribeFailure> {};

TEST_P(SubscribeFailures, ReportTheReasonAndLeaveNoConnection) {
  const auto& c = GetParam();
  const auto info = join();
  ASSERT_TRUE(info);
  c.script(*this);
  Outcome<std::shared_ptr<ConferenceSubscription>> subscribed;
  subscribe(info->remoteStreams.at(0), subscribed);
  if (c.afterRequest) {
    ASSERT_TRUE(waitUntil([&] { return !conference().events("soac").empty(); }));
    c.afterRequest(*this);
  }
  ASSERT_TRUE(wait(subscribed));
  const auto error = subscribed.failed();
  ASSERT_TRUE(error) << "a failure, once, on the failure thread";
  EXPECT_EQ(error->code, c.code);
  EXPECT_NE(error->message.find(c.message), std::string::npos) << error->message;
  // One line in the library's log says why.
  EXPECT_EQ(diagnostics_.count(DiagnosticLog::Level::warning, "the subscription to stream"), 1u);
  EXPECT_EQ(diagnostics_.count(DiagnosticLog::Level::warning, "failed: " + error->message), 1u);
  if (c.unsubscribes) {
    ASSERT_TRUE(waitUntil([&] { return !conference().events("unsubscribe").empty(); }));
  } else {
    EXPECT_TRUE(conference().events("unsubscribe").empty());
  }
  EXPECT_EQ(info->remoteStreams[0]->mediaStream(), nullptr);

  // The conference goes on: the client leaves it as usual.
  Outcome<Left> left;
  leave(left);
  ASSERT_TRUE(wait(left));
  EXPECT_TRUE(left.succeeded());
  EXPECT_TRUE(waitUntil([] { return webrtc::PeerConnection::liveMediaObjects() == 0; }));
}

INSTANTIATE_TEST_SUITE_P(
    NetworkClient, SubscribeFailures,
    ::testing::Values(
        SubscribeFailure{"Refused", [](auto& t) { t.changeScript([](auto& s) { s.subscribeError = "No capacity"; }); },
                         nullptr, kConferenceUnknown, "No capacity", false},
        SubscribeFailure{"ServerReportsAnError",
                         [](auto& t) { t.conference().setMedia({}); },  // an error instead of an answer
                         nullptr, kConferenceInvalidSession, "The stand-in service has no media", true},
        SubscribeFailure{"ServerReportsAnErrorNamingTheSubscriptionOnly",
                         [](auto& t) {
                           t.conference().setMedia({});
                           t.changeScript([](auto& s) { s.progressNamesTheTransport = false; });
                         },
                         nullptr, kConferenceInvalidSession, "The stand-in service has no media", true},
        SubscribeFailure{"NoAnswer", [](auto& t) { t.changeScript([](auto& s) { s.answerOffers = false; }); },
                         [](auto& t) {
                           // The offer's acknowledgement is in first: the time passed is the start's
                           // alone, not also the acknowledgement's, which is shorter.
                           ASSERT_TRUE(t.waitUntil([&] { return t.client_->pendingAcks() == 0; }));
                           t.clock_.fastForward(ReceivingSubscription::kStartTimeout);
                         },
                         kClientTimedOut,
                         "did not start within 15 s", true},
        SubscribeFailure{"StreamRemovedMeanwhile",
                         [](auto& t) { t.changeScript([](auto& s) { s.answerOffers = false; }); },
                         [](auto& t) { t.conference().removeStream(); }, kConferenceInvalidSession,
                         "was removed from the conference", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetworkClientTest, ALeaveWhileTheJoinIsOnItsWaySucceedsAndTheJoinFails) {
  const struct {
    const char* name;
    bool afterLogin;  // the leave comes once the server has the login, or at once
    std::vector<std::string> events;
  } cases[] = {
      {"while connecting", false, {}},
      {"while logging in", true, {"login", "logout"}},
  };
  changeScript([](auto& s) { s.ackDelay = 1s; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    conference().clearRecords();
    client_ = NetworkConferenceClient::make(configuration());
    Outcome<std::shared_ptr<ConferenceInfo>> joined;
    client_->join(token(), joined.success(client_), joined.failure(client_));
    Outcome<Left> left;
    if (c.afterLogin) {
      ASSERT_TRUE(waitUntil([&] { return !conference().events("login").empty(); }));
      leave(left);
      clock_.fastForward(1s);  // the login's answer goes out
      ASSERT_TRUE(waitUntil([&] { return !conference().events("logout").empty(); }));
      clock_.fastForward(1s);  // and the logout's
    } else {
      leave(left);
    }
    ASSERT_TRUE(waitUntil([&] { return left.done() && joined.done(); }));
    EXPECT_TRUE(left.succeeded());
    ASSERT_TRUE(joined.failed());
    EXPECT_EQ(joined.failed()->code, kClientJoinAbandoned);
    EXPECT_EQ(eventNames(), c.events);
  }
}

TEST_F(NetworkClientTest, TwoLeavesBothSucceedWhateverStepTheJoinHasReached) {
  using Joined = Outcome<std::shared_ptr<ConferenceInfo>>;
  const struct {
    const char* name;
    std::function<void(NetworkClientTest&, Joined&)> reach;  // takes the join as far as the step
    std::function<void(NetworkClientTest&)> release;         // what the leaves then wait for
    bool joinAbandoned;
    std::vector<std::string> events;
  } cases[] = {
      {"while connecting",
       [](auto& t, auto& joined) { t.client_->join(t.token(), joined.success(t.client_), joined.failure(t.client_)); },
       nullptr,
       true,
       {}},
      {"while logging in",
       [](auto& t, auto& joined) {
         t.changeScript([](auto& s) { s.ackDelay = 1s; });
         t.client_->join(t.token(), joined.success(t.client_), joined.failure(t.client_));
         ASSERT_TRUE(t.waitUntil([&] { return !t.conference().events("login").empty(); }));
       },
       [](auto& t) {
         t.clock_.fastForward(1s);  // the login's answer goes out
         ASSERT_TRUE(t.waitUntil([&] { return !t.conference().events("logout").empty(); }));
         t.clock_.fastForward(1s);  // and the logout's
       },
       true,
       {"login", "logout"}},
      {"in the conference",
       [](auto& t, auto& joined) {
         t.client_->join(t.token(), joined.success(t.client_), joined.failure(t.client_));
         ASSERT_TRUE(t.wait(joined));
       },
       nullptr,
       false,
       {"login", "logout"}},
      {"after the server dropped the connection",
       [](auto& t, auto& joined) {
         t.client_->join(t.token(), joined.success(t.client_), joined.failure(t.client_));
         ASSERT_TRUE(t.wait(joined));
         t.conference().drop();
         ASSERT_TRUE(t.waitUntil(
             [&] { return t.diagnostics_.count(DiagnosticLog::Level::warning, "signalling connection ended") == 1; }));
       },
       nullptr,
       false,
       {"login"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    changeScript([](auto& s) { s.ackDelay = 0s; });
    client_ = NetworkConferenceClient::make(configuration());
    ASSERT_TRUE(waitUntil([&] { return conference().openConnections() == 0; }));
    conference().clearRecords();
    diagnostics_.clear();
    Joined joined;
    c.reach(*this, joined);
    Outcome<Left> first;
    Outcome<Left> second;
    leave(first);
    leave(second);
    if (c.release) c.release(*this);
    ASSERT_TRUE(waitUntil([&] { return first.done() && second.done() && joined.done(); }));
    EXPECT_TRUE(first.succeeded());
    EXPECT_TRUE(second.succeeded());
    if (c.joinAbandoned) {
      ASSERT_TRUE(joined.failed());
      EXPECT_EQ(joined.failed()->code, kClientJoinAbandoned);
    } else {
      EXPECT_TRUE(joined.succeeded());
    }
    EXPECT_EQ(eventNames(), c.events);

    Outcome<Left> third;  // once out of the conference, there is nothing to leave
    leave(third);
    ASSERT_TRUE(wait(third));
    ASSERT_TRUE(third.failed());
    EXPECT_EQ(third.failed()->code, kClientInvalidState);
  }
}

TEST_F(NetworkClientTest, ARefusedLogoutFailsTheLeaveAndALaterLeaveTriesAgain) {
  join();
  changeScript([](auto& s) { s.logoutError = "Not now"; });
  Outcome<Left> first;
  leave(first);
  ASSERT_TRUE(wait(first));
  ASSERT_TRUE(first.failed());
  EXPECT_EQ(first.failed()->message, "Not now");

  changeScript([](auto& s) { s.logoutError.reset(); });
  Outcome<Left> second;
  leave(second);
  ASSERT_TRUE(wait(second));
  EXPECT_TRUE(second.succeeded());
  EXPECT_EQ(eventNames(), (std::vector<std::string>{"login", "logout", "logout"}));
}

// What a server announces is kept up to a bound: a room of endless streams or participants
// costs a warning per refused entry, not memory.
struct RoomRecord {
  const char* event;
  const char* what;
  std::size_t atLogin;  // what the stand-in's login answer holds
  std::function<json(const std::string& id)> added;
  std::function<json(const std::string& id)> removed;
};

void PrintTo(const RoomRecord& record, std::ostream* out) { *out << record.what; }

class RoomRecords : public NetworkClientTest, public ::testing::WithParamInterface<RoomRecord> {};

TEST_P(RoomRecords, HoldAtMostTheirBoundAndMakeRoomAsEntriesGo) {
  const auto& record = GetParam();
  join();
  for (std::size_t i = record.atLogin + 1; i <= ConferenceSignaling::kMaxRoomRecords; ++i) {
    conference().notify(record.event, record.added("entry-" + std::to_string(i)));
  }
  conference().notify(record.event, record.added("overflow"));
  const std::string refused = "is not kept: the room already has 10000 " + std::string(record.what);
  ASSERT_TRUE(waitUntil([&] { return diagnostics_.count(DiagnosticLog::Level::warning, refused) == 1; }));
  EXPECT_EQ(diagnostics_.count(DiagnosticLog::Level::warning, "overflow " + refused), 1u);
  // One goes, so one more fits; the next is refused again.
  conference().notify(record.event, record.removed("entry-" + std::to_string(ConferenceSignaling::kMaxRoomRecords)));
  conference().notify(record.event, record.added("fits"));
  conference().notify(record.event, record.added("over"));
  ASSERT_TRUE(waitUntil([&] { return diagnostics_.count(DiagnosticLog::Level::warning, refused) == 2; }));
  EXPECT_EQ(diagnostics_.count(DiagnosticLog::Level::warning, "over " + refused), 1u);
  EXPECT_EQ(diagnostics_.count(DiagnosticLog::Level::warning, "fits " + refused), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    NetworkClientTest, RoomRecords,
    ::testing::Values(
        RoomRecord{"stream", "streams", 1,
                   [](const std::string& id) {
                     return json{{"id", id},
                                 {"status", "add"},
                                 {"data",
                                  {{"id", id},
                                   {"type", "forward"},
                                   {"media", {{"tracks", json::array()}}},
                                   {"info", {{"owner", "someone"}, {"type", "webrtc"}, {"attributes", json::object()}}}}}};
                   },
                   [](const std::string& id) { return json{{"id", id}, {"status", "remove"}}; }},
        RoomRecord{"participant", "participants", 2,
                   [](const std::string& id) {
                     return json{{"action", "join"}, {"data", {{"id", id}, {"role", "guest"}, {"user", "someone"}}}};
                   },
                   [](const std::string& id) { return json{{"action", "leave"}, {"data", id}}; }}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(NetworkClientTest, NothingIsDeliveredOnceTheClientIsGone) {
  changeScript([](auto& s) { s.acknowledge = false; });
  Outcome<std::shared_ptr<ConferenceInfo>> joined;
  client_->join(token(), joined.success(client_), joined.failure(client_));
  ASSERT_TRUE(waitUntil([&] { return !conference().events("login").empty(); }));
  client_.reset();
  ASSERT_TRUE(waitUntil([&] { return conference().openConnections() == 0; }));
  clock_.fastForward(30s);  // past every time limit
  queue().runPending();
  EXPECT_FALSE(joined.done());
}

// --- with media ------------------------------------------------------------------------------

class NetworkClientMedia : public NetworkClientTest {
 protected:
  // Joins and subscribes to the figure's stream; a renderer on its video records the frames.
  void subscribeToTheFigure() {
    info_ = join();
    ASSERT_TRUE(info_);
    stream_ = info_->remoteStreams.at(0);
    subscribe(stream_, subscribed_);
    ASSERT_TRUE(wait(subscribed_));
    ASSERT_TRUE(subscribed_.succeeded()) << (subscribed_.error ? subscribed_.error->message : "");
    const auto media = stream_->mediaStream();
    ASSERT_NE(media, nullptr) << "the stream holds its media before the success is reported";
    ASSERT_EQ(media->videoTracks().size(), 1u);
    media->videoTracks()[0]->addRenderer(renderer_);
  }
  bool framesArrive(std::size_t count) {
    return waitUntil([&] { return renderer_->frames() >= count; });
  }

  std::shared_ptr<ConferenceInfo> info_;
  std::shared_ptr<RemoteStream> stream_;
  Outcome<std::shared_ptr<ConferenceSubscription>> subscribed_;
  const std::shared_ptr<RecordingRenderer> renderer_ = std::make_shared<RecordingRenderer>(nullptr, true);
};

TEST_F(NetworkClientMedia, TheFigureArrivesAndTheLeaveEndsEverything) {
  subscribeToTheFigure();
  ASSERT_TRUE(framesArrive(3));
  EXPECT_EQ(renderer_->events().at(0), "size " + std::to_string(kWidth) + "x" + std::to_string(2 * kHeight));
  EXPECT_EQ(subscribed_.value.value()->subscriptionId(), "mock-subscription-1");
  // What went over the wire: the offer's mids in the request, the offer by "soac".
  const auto request = conference().events("subscribe").at(0).data.value();
  EXPECT_EQ(request["media"]["tracks"].size(), 2u);
  EXPECT_EQ(request["media"]["tracks"][1]["from"], stream_->streamId());
  EXPECT_EQ(request["transport"], (json{{"type", "webrtc"}}));
  const auto offer = conference().events("soac").at(0).data.value();
  EXPECT_EQ(offer["id"], "mock-transport-1");
  EXPECT_EQ(offer["signaling"]["type"], "offer");
  const auto sdp = webrtc::readSdp(offer["signaling"]["sdp"].get<std::string>());
  ASSERT_TRUE(sdp);
  ASSERT_EQ(sdp->media.size(), 2u);
  EXPECT_EQ(sdp->media[0].direction, "recvonly");
  // Max-bundle, as the conference back end asks: the video m-line has port 0 and is bundle-only.
  // The stand-in answers with max-bundle too, which takes such a line into the bundle instead
  // of refusing it, and frames come.
  EXPECT_EQ(sdp->media[1].port, 0);
  EXPECT_TRUE(sdp->media[1].bundleOnly);

  Outcome<Left> left;
  leave(left);
  ASSERT_TRUE(wait(left));
  EXPECT_TRUE(left.succeeded());
  const auto names = eventNames();
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()), (std::vector<std::string>{"unsubscribe", "logout"}));
  EXPECT_EQ(conference().events("unsubscribe").at(0).data.value(), (json{{"id", "mock-subscription-1"}}));
  EXPECT_EQ(mock_->figure()->sendingCount(), 0u) << "the stand-in stopped sending";
  const auto frames = renderer_->frames();
  EXPECT_TRUE(waitUntil([] { return webrtc::PeerConnection::liveMediaObjects() == 0; }));
  EXPECT_EQ(renderer_->frames(), frames) << "no frame after the leave";
  subscribed_.value.value()->stop();  // already ended with the leave: nothing more is sent
  queue().runPending();
  EXPECT_EQ(conference().events("unsubscribe").size(), 1u);
}

// The protocol's documentation names only the subscription in its readiness; servers that
// follow it start subscriptions as well.
TEST_F(NetworkClientMedia, AReadinessThatNamesTheSubscriptionOnlyStartsItToo) {
  changeScript([](auto& s) { s.progressNamesTheTransport = false; });
  subscribeToTheFigure();
  EXPECT_TRUE(framesArrive(1));
}

TEST_F(NetworkClientMedia, ARemovedStreamEndsItsSubscriptionAndItsFrames) {
  subscribeToTheFigure();
  ASSERT_TRUE(framesArrive(1));
  conference().removeStream();
  // Both ends of the media are gone: no frame can come any more.
  ASSERT_TRUE(waitUntil([] { return webrtc::PeerConnection::liveMediaObjects() == 0; }));
  const auto frames = renderer_->frames();
  queue().runPending();
  EXPECT_EQ(renderer_->frames(), frames);
  EXPECT_TRUE(conference().events("unsubscribe").empty()) << "the server has already let go of it";

  Outcome<Left> left;
  leave(left);
  ASSERT_TRUE(wait(left));
  EXPECT_TRUE(left.succeeded());
}

// The server goes away while one client's subscription runs and its second one waits for an
// answer, another client's leave waits for its acknowledgement and a third one's join for its
// login: every one of them completes.
struct ServerLoss {
  const char* name;
  std::function<void(NetworkClientTest&)> script;  // before any connection
  std::function<void(NetworkClientTest&)> lose;
};

class ServerLosses : public NetworkClientMedia, public ::testing::WithParamInterface<ServerLoss> {};

TEST_P(ServerLosses, CompleteEveryPendingCallWithAnError) {
  if (GetParam().script) GetParam().script(*this);
  const auto leaving = NetworkConferenceClient::make(configuration());
  const auto joining = NetworkConferenceClient::make(configuration());
  {
    Outcome<std::shared_ptr<ConferenceInfo>> joined;
    leaving->join(token(), joined.success(leaving), joined.failure(leaving));
    ASSERT_TRUE(wait(joined));
  }
  subscribeToTheFigure();
  ASSERT_TRUE(framesArrive(1));
  changeScript([](auto& s) { s.acknowledge = false; });
  Outcome<std::shared_ptr<ConferenceSubscription>> subscribing;
  subscribe(stream_, subscribing);
  Outcome<Left> left;
  leaving->leave([success = left.success(leaving)] { success(Left{}); }, left.failure(leaving));
  Outcome<std::shared_ptr<ConferenceInfo>> joined;
  joining->join(token(), joined.success(joining), joined.failure(joining));
  ASSERT_TRUE(waitUntil([&] {
    return conference().events("subscribe").size() == 2 && conference().events("logout").size() == 1 &&
           conference().events("login").size() == 3;
  }));

  GetParam().lose(*this);
  ASSERT_TRUE(waitUntil([&] { return subscribing.done() && left.done() && joined.done(); }));
  EXPECT_TRUE(subscribing.failed());
  EXPECT_TRUE(left.failed());
  EXPECT_TRUE(joined.failed());
  ASSERT_TRUE(waitUntil([] { return webrtc::PeerConnection::liveMediaObjects() == 0; }))
      << "the running subscription ended with the server";
  EXPECT_EQ(diagnostics_.count(DiagnosticLog::Level::warning, "Conference: the signalling connection ended"), 2u)
      << "once per client that was in the conference";

  // Nothing is left to leave.
  Outcome<Left> again;
  leave(again);
  ASSERT_TRUE(wait(again));
  EXPECT_TRUE(again.succeeded());
}

INSTANTIATE_TEST_SUITE_P(
    NetworkClient, ServerLosses,
    ::testing::Values(ServerLoss{"Dropped", nullptr, [](auto& t) { t.conference().drop(); }},
                      ServerLoss{"PingsStop",
                                 [](auto& t) {
                                   t.changeScript([](auto& s) {
                                     s.pingInterval = 1s;
                                     s.pingTimeout = 1s;
                                   });
                                 },
                                 [](auto& t) {
                                   t.changeScript([](auto& s) { s.sendPings = false; });
                                   t.clock_.fastForward(3s);
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tzsdk::owt::network
