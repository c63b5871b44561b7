// The stand-in's conference side as the library's Socket.IO session and protocol functions
// see it: the happy road of a subscription, and each scripted failure.
#include <gtest/gtest.h>

#include "platform/owt/protocol/Acknowledgement.h"
#include "platform/owt/protocol/ConferenceToken.h"
#include "platform/owt/protocol/LoginMessage.h"
#include "platform/owt/protocol/LoginResult.h"
#include "platform/owt/protocol/Notifications.h"
#include "platform/owt/protocol/ProgressEvent.h"
#include "platform/owt/protocol/SubscriptionMessages.h"
#include "support/ManualClockScope.h"
#include "support/MockServiceScope.h"
#include "support/SessionProbe.h"

namespace tzsdk::owt::protocol {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using socketio::SessionError;
using test::SessionProbe;

constexpr const char* kAnswer =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:1\r\n"
    "a=candidate:1 1 UDP 2122252543 127.0.0.1 50000 typ host\r\n"
    "a=candidate:2 1 TCP 2122252542 127.0.0.1 9 typ host tcptype active\r\n";

// A media side that answers every offer at once, from the service's thread.
struct FakeMedia {
  std::mutex mutex;
  std::vector<mock::AnswerRequest> offers;
  std::vector<std::string> released;
  Expected<std::string> answer = std::string(kAnswer);

  mock::ConferenceMedia hooks() {
    return {[this](mock::AnswerRequest request, mock::ConferenceMedia::Done done) {
              Expected<std::string> reply = std::string();
              {
                std::lock_guard lock(mutex);
                offers.push_back(std::move(request));
                reply = answer;
              }
              done(std::move(reply));
            },
            [this](const std::string& subscriptionId) {
              std::lock_guard lock(mutex);
              released.push_back(subscriptionId);
            }};
  }
  void setAnswer(Expected<std::string> next) {
    std::lock_guard lock(mutex);
    answer = std::move(next);
  }
  std::vector<std::string> releasedIds() {
    std::lock_guard lock(mutex);
    return released;
  }
};

// Public members: the tables' cases act on the fixture.
class ConferenceServerTest : public ::testing::Test {
 public:
  ConferenceServerTest() {
    conference().setMedia(media.hooks());
    probe.session->on("progress", [this](const json& arguments) { progress.push_back(decodeProgress(arguments.at(0))); });
    probe.session->on("stream", [this](const json& arguments) {
      streamNotifications.push_back(decodeStreamNotification(arguments.at(0)));
    });
  }

  static mock::MockService::Options serviceOptions(const test::ManualClockScope& clock) {
    mock::MockService::Options options;
    options.clock = clock.sharedClock();
    options.conference = true;
    return options;
  }
  mock::ConferenceServer& conference() { return mock->conference(); }
  template <class F>
  void changeScript(F&& change) {
    auto script = conference().script();
    change(script);
    conference().setScript(script);
  }
  std::string streamId() { return mock->chatScript().channelDetail.owtStreamId; }
  static json loginWith(const std::string& token) {
    return loginMessage(token, UserAgent::forThisSystem("0.0.1", {"test", "1"}));
  }

  // Connects with the token "rtc_open_info" hands out and logs in.
  Expected<LoginResult, ConferenceError> join() {
    const auto token = ConferenceToken::parse(mock->chatScript().channelDetail.token);
    if (!token) return unexpected(token.error());
    const auto connected = probe.connect();
    if (!connected) return unexpected(ConferenceError{0, connected.error().message});
    const auto answer = probe.request("login", loginWith(token->text));
    if (!answer) return unexpected(ConferenceError{0, answer.error().message});
    return decodeLoginAck(*answer);
  }
  Expected<SubscriptionResult, ConferenceError> subscribe() {
    const auto answer = probe.request("subscribe", subscribeMessage({streamId(), "0", "1"}).value());
    if (!answer) return unexpected(ConferenceError{0, answer.error().message});
    return decodeSubscribeAck(*answer);
  }
  Expected<json, ConferenceError> offer(const SubscriptionResult& subscription) {
    const auto answer = probe.request("soac", soacOfferMessage(subscription.transportId, "v=0\r\n"));
    if (!answer) return unexpected(ConferenceError{0, answer.error().message});
    return decodeAck(*answer, "soac");
  }
  void settle() { SessionProbe::queue().runUntil([] { return false; }, 50ms); }

  test::ManualClockScope clock;
  FakeMedia media;  // outlives the service, which may release media as it stops
  test::MockServiceScope mock{serviceOptions(clock)};
  SessionProbe probe{mock.service()};
  std::vector<Expected<ProgressEvent, ConferenceError>> progress;
  std::vector<Expected<StreamNotification, ConferenceError>> streamNotifications;
};

TEST_F(ConferenceServerTest, HandsOutATokenForItselfAndServesASubscriptionToTheEnd) {
  const auto token = ConferenceToken::parse(mock->chatScript().channelDetail.token);
  ASSERT_TRUE(token.hasValue()) << token.error().message;
  EXPECT_EQ(token->host, mock->host());
  EXPECT_TRUE(token->secure);

  const auto login = join();
  ASSERT_TRUE(login.hasValue()) << login.error().message;
  EXPECT_EQ(login->roomId, mock::ConferenceServer::kRoomId);
  EXPECT_FALSE(login->participantId.empty());
  EXPECT_TRUE(login->skipped.empty());
  ASSERT_EQ(login->streams.size(), 1u);
  const auto& stream = login->streams[0];
  EXPECT_EQ(stream.id, streamId());
  EXPECT_EQ(stream.settings.audio.at(0).codec, (AudioCodecParameters{AudioCodec::opus, 2, 48000}));
  EXPECT_EQ(stream.settings.video.at(0).codec, (VideoCodecParameters{VideoCodec::h264, "CB"}));
  EXPECT_EQ(stream.settings.video.at(0).resolution, (ui::Size{720, 1280}));
  EXPECT_EQ(stream.capabilities.audio.codecs, (std::vector<AudioCodecParameters>{{AudioCodec::pcmu, 1, 8000}}));
  EXPECT_EQ(stream.capabilities.video.codecs, (std::vector<VideoCodecParameters>{{VideoCodec::h264, "B"}}));
  const auto sent = conference().events("login").at(0).data.value();
  EXPECT_EQ(sent["token"], token->text) << "the token goes back as received";
  EXPECT_EQ(sent["protocol"], "1.2");
  EXPECT_EQ(sent["userAgent"]["sdk"]["type"], "C++");

  changeScript([](auto& script) { script.trickleCandidates = true; });
  const auto subscription = subscribe();
  ASSERT_TRUE(subscription.hasValue()) << subscription.error().message;
  ASSERT_TRUE(offer(*subscription).hasValue());
  ASSERT_TRUE(probe.waitFor([&] { return progress.size() == 4; }));
  for (const auto& event : progress) {
    ASSERT_TRUE(event.hasValue()) << event.error().message;
    EXPECT_EQ(event->transportId, subscription->transportId);
  }
  EXPECT_EQ(progress[0]->kind, ProgressEvent::Kind::answer);
  EXPECT_EQ(progress[0]->sdp, kAnswer);
  EXPECT_EQ(progress[1]->kind, ProgressEvent::Kind::candidate);
  EXPECT_EQ(progress[1]->candidate.candidate, "candidate:1 1 UDP 2122252543 127.0.0.1 50000 typ host");
  EXPECT_EQ(progress[2]->kind, ProgressEvent::Kind::candidate);
  EXPECT_EQ(progress[3]->kind, ProgressEvent::Kind::ready);
  EXPECT_EQ(progress[3]->sessionId, subscription->id);
  {
    std::lock_guard lock(media.mutex);
    ASSERT_EQ(media.offers.size(), 1u);
    EXPECT_EQ(media.offers[0].offerSdp, "v=0\r\n");
    EXPECT_EQ(media.offers[0].streamId, streamId());
    EXPECT_EQ(media.offers[0].subscriptionId, subscription->id);
  }

  const auto unsubscribed = probe.request("unsubscribe", unsubscribeMessage(subscription->id));
  ASSERT_TRUE(unsubscribed.hasValue());
  EXPECT_TRUE(decodeAck(*unsubscribed, "unsubscribe").hasValue());
  EXPECT_EQ(media.releasedIds(), std::vector<std::string>{subscription->id});
  const auto loggedOut = probe.request("logout", std::nullopt);
  ASSERT_TRUE(loggedOut.hasValue());
  EXPECT_TRUE(decodeAck(*loggedOut, "logout").hasValue());
  EXPECT_EQ(conference().frames().back(), R"(424["logout"])") << "logout carries no data";
}

TEST_F(ConferenceServerTest, AnOfferLeftUnansweredGetsItsAcknowledgementOnly) {
  changeScript([](auto& script) { script.answerOffers = false; });
  ASSERT_TRUE(join().hasValue());
  const auto subscription = subscribe();
  ASSERT_TRUE(subscription.hasValue());
  ASSERT_TRUE(offer(*subscription).hasValue());
  settle();
  EXPECT_TRUE(progress.empty());
  std::lock_guard lock(media.mutex);
  EXPECT_TRUE(media.offers.empty());
}

TEST_F(ConferenceServerTest, ARemovedStreamIsAnnouncedItsMediaReleasedAndNotSubscribedAgain) {
  ASSERT_TRUE(join().hasValue());
  const auto subscription = subscribe();
  ASSERT_TRUE(subscription.hasValue());
  ASSERT_TRUE(offer(*subscription).hasValue());
  ASSERT_TRUE(probe.waitFor([&] { return progress.size() == 2; }));

  conference().removeStream();
  ASSERT_TRUE(probe.waitFor([&] { return streamNotifications.size() == 1; }));
  ASSERT_TRUE(streamNotifications[0].hasValue());
  EXPECT_EQ(streamNotifications[0]->status, StreamNotification::Status::remove);
  EXPECT_EQ(streamNotifications[0]->id, streamId());
  EXPECT_EQ(media.releasedIds(), std::vector<std::string>{subscription->id});
  EXPECT_EQ(subscribe().error().message, "Target audio stream does NOT exist");
  EXPECT_TRUE(conference().streamInfo().is_null());

  conference().addStream();
  ASSERT_TRUE(probe.waitFor([&] { return streamNotifications.size() == 2; }));
  ASSERT_TRUE(streamNotifications[1].hasValue()) << streamNotifications[1].error().message;
  EXPECT_EQ(streamNotifications[1]->status, StreamNotification::Status::add);
  EXPECT_EQ(streamNotifications[1]->stream->id, streamId());
  EXPECT_TRUE(subscribe().hasValue());
}

// One scripted failure per case, each on a fresh service.
struct RefusalCase {
  enum class Step { login, subscribe, offer };
  const char* name;
  std::function<void(ConferenceServerTest&)> script;
  Step failsAt;
  std::string message;
};

class ScriptedRefusal : public ConferenceServerTest, public ::testing::WithParamInterface<RefusalCase> {
};

TEST_P(ScriptedRefusal, ReachesTheClientAsAnAnswerOrAProgressError) {
  const auto& c = GetParam();
  c.script(*this);
  const auto login = join();
  if (c.failsAt == RefusalCase::Step::login) {
    ASSERT_FALSE(login.hasValue());
    EXPECT_EQ(login.error().message, c.message);
    return;
  }
  ASSERT_TRUE(login.hasValue()) << login.error().message;
  const auto subscription = subscribe();
  if (c.failsAt == RefusalCase::Step::subscribe) {
    ASSERT_FALSE(subscription.hasValue());
    EXPECT_EQ(subscription.error().message, c.message);
    return;
  }
  ASSERT_TRUE(subscription.hasValue());
  ASSERT_TRUE(offer(*subscription).hasValue());
  ASSERT_TRUE(probe.waitFor([&] {
    return !progress.empty() && progress.back().hasValue() && progress.back()->kind == ProgressEvent::Kind::error;
  }));
  EXPECT_EQ(progress.back()->sessionId, subscription->id);
  EXPECT_EQ(progress.back()->message, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    ConferenceServer, ScriptedRefusal,
    ::testing::Values(
        RefusalCase{"LoginRefused",
                    [](auto& t) { t.changeScript([](auto& s) { s.loginError = "Room is full"; }); },
                    RefusalCase::Step::login, "Room is full"},
        RefusalCase{"TokenNotIssuedHere",
                    [](auto& t) {
                      auto chat = t.mock->chatScript();
                      chat.channelDetail.token = ConferenceToken::issue(t.mock->host(), true, "forged", "signature");
                      t.mock->setChatScript(chat);
                    },
                    RefusalCase::Step::login, "Invalid token"},
        RefusalCase{"SubscribeRefused",
                    [](auto& t) { t.changeScript([](auto& s) { s.subscribeError = "No capacity"; }); },
                    RefusalCase::Step::subscribe, "No capacity"},
        RefusalCase{"StreamGone", [](auto& t) { t.conference().removeStream(); }, RefusalCase::Step::subscribe,
                    "Target audio stream does NOT exist"},
        RefusalCase{"MediaCannotAnswer",
                    [](auto& t) { t.media.setAnswer(unexpected(std::string("no H.264 encoder"))); },
                    RefusalCase::Step::offer, "no H.264 encoder"},
        RefusalCase{"SessionFailsAfterTheAnswer",
                    [](auto& t) { t.changeScript([](auto& s) { s.sessionError = "Ice procedure failed."; }); },
                    RefusalCase::Step::offer, "Ice procedure failed."},
        RefusalCase{"NoMediaSide", [](auto& t) { t.conference().setMedia({}); }, RefusalCase::Step::offer,
                    "The stand-in service has no media to answer with."}),
    [](const auto& info) { return std::string(info.param.name); });

// One way a live session ends per case, each on a fresh service.
struct EndingCase {
  const char* name;
  std::function<void(ConferenceServerTest&)> end;
  SessionError::Kind kind;
};

class SessionEnding : public ConferenceServerTest, public ::testing::WithParamInterface<EndingCase> {
};

TEST_P(SessionEnding, IsSeenByTheClientAndReleasesTheSubscriptionsMedia) {
  ASSERT_TRUE(join().hasValue());
  const auto subscription = subscribe();
  ASSERT_TRUE(subscription.hasValue());
  ASSERT_TRUE(offer(*subscription).hasValue());
  ASSERT_TRUE(probe.waitFor([&] { return progress.size() == 2; }));

  GetParam().end(*this);
  ASSERT_TRUE(probe.waitFor([&] { return !probe.disconnects.empty(); }));
  EXPECT_EQ(probe.disconnects[0].kind, GetParam().kind);
  ASSERT_TRUE(probe.waitFor([&] { return conference().openConnections() == 0; }));
  EXPECT_EQ(media.releasedIds(), std::vector<std::string>{subscription->id});
  EXPECT_EQ(probe.disconnects.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    ConferenceServer, SessionEnding,
    ::testing::Values(EndingCase{"TcpDrop", [](auto& t) { t.conference().drop(); }, SessionError::Kind::transport},
                      EndingCase{"SocketIoDisconnect", [](auto& t) { t.conference().disconnect(); },
                                 SessionError::Kind::serverDisconnect},
                      EndingCase{"DropNotification",
                                 [](auto& t) {
                                   t.conference().notify("drop", std::nullopt);
                                   t.conference().disconnect();
                                 },
                                 SessionError::Kind::serverDisconnect},
                      EndingCase{"PingsStop",
                                 [](auto& t) {
                                   t.changeScript([](auto& s) { s.sendPings = false; });
                                   const auto script = t.conference().script();
                                   t.clock.fastForward(script.pingInterval + script.pingTimeout);
                                 },
                                 SessionError::Kind::pingTimeout}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tzsdk::owt::protocol
