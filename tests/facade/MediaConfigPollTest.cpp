/*
 * Tests the facade's media-configuration poll. Once the channel is open, an inner start sends one
 * start request over HTTP. A timer then queries the RTC config path every five seconds on the
 * fast-forwarded mock clock. The poll ends when a join is reported, when any other state change
 * happens, or when the 300-second limit closes the channel with a timeout error. The fixture turns
 * off the mock chat service's RTC-open answer, so media can only come from these queries.
 * reachChannelOnly must run before startPoll, and tickAndAnswer advances exactly one period, then
 * waits for both the query count and the reply's handling.
 */
#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "facade/RoadFixture.h"

namespace tzsdk::test {
namespace {

using namespace std::chrono_literals;
using Texts = std::vector<std::string>;
using S = OrvTzSdkState;
using mock::HttpReply;
using mock::MockService;
using nlohmann::json;

class MediaConfigPoll : public RoadFixture {
 protected:
  MediaConfigPoll() {
    // The script is read, edited and stored back, so every other scripted answer keeps its
    // default.
    auto script = service_->chatScript();
    script.answerRtcOpen = false;  // the media is started over HTTP here
    service_->setChatScript(script);
  }

  // Channel open, no media: the state innerStartRTC needs.
  void reachChannelOnly() {
    ASSERT_TRUE(sdk_->initSdk(roadConfig()));
    sdk_->startRTC(kProject, host_);
    ASSERT_TRUE(waitForState(S::rtcStarting));
    // Joining with the flag set brings the state back to wssConnected, the precondition
    // innerStartRTC needs.
    sdk_->rtcJoinChannel(true);
    ASSERT_EQ(state(), S::wssConnected);
    // Delegate events and log lines from the road are dropped, so each test compares only what the
    // poll produces.
    delegate_->clear();
    log_.clear();
  }

  void startPoll() {
    OrvTzSdkInternals::innerStartRTC(*sdk_);
    // The poll counts as started only once the delegate has heard state 3 from the inner start.
    ASSERT_TRUE(waitFor([&] { return delegate_->has("state 3"); }));
  }

  // A cumulative count of every config query the mock service has recorded, not just those since
  // the last tick.
  std::size_t queries() const { return service_->requests(MockService::kRtcConfigPath).size(); }

  // One tick of the poll: five seconds on, the query it sends, and its reply handled.
  void tickAndAnswer(std::size_t expectedQueries, const std::function<bool()>& handled) {
    // A single five-second step fires exactly one tick, so expectedQueries goes up by one per
    // call.
    clock_.fastForward(5s);
    ASSERT_TRUE(waitFor([&] { return queries() == expectedQueries && handled(); }))
        << "query " << expectedQueries;
  }
};

TEST_F(MediaConfigPoll, QueriesEveryFiveSecondsUntilTheLimitThenClosesTheChannel) {
  // An empty object carries no config: each tick logs it as empty and the poll keeps going.
  service_->setReply(MockService::kRtcConfigPath, HttpReply::success(json::object()));
  reachChannelOnly();
  startPoll();
  EXPECT_TRUE(log_.contains(OrvLogLevel::info, "begin rtc start, projectId=project-1"));
  const auto starts = service_->requests(MockService::kRtcStartPath);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].jsonBody(), (json{{"projectId", "project-1"}}));

  // 4999 ms followed by 1 ms shows that the first tick comes exactly five seconds after the start
  // reply, not earlier.
  clock_.fastForward(4999ms);
  EXPECT_EQ(queries(), 0u) << "no query before the first tick, 5 s after the start reply";
  clock_.fastForward(1ms);
  ASSERT_TRUE(waitFor([&] { return queries() == 1 && log_.count("query rtc config is empty") == 1; }));
  // Queries 1 to 59 land at 5 s through 295 s (59 × 5). The sixtieth tick, at 300 s, is the limit.
  for (std::size_t n = 2; n <= 59; ++n) {
    tickAndAnswer(n, [&] { return log_.count("query rtc config is empty") == n; });
  }
  const auto query = service_->requests(MockService::kRtcConfigPath)[0];
  EXPECT_EQ(query.method, "GET");
  EXPECT_EQ(query.query, "projectId=project-1");

  // The tick at exactly 300000 ms gives up without querying.
  clock_.fastForward(5s);
  // The timeout takes the state from 3 back to 1, with error code 3 reported between the two
  // steps.
  EXPECT_EQ(delegate_->events(), (Texts{"state 3", "state 2", "error 3 rtc config pull timeout", "state 1"}));
  EXPECT_TRUE(log_.contains(OrvLogLevel::warning, "close connect by query timeout"));
  // A further minute shows that no timer survives the timeout: the count stays at 59.
  clock_.fastForward(60s);
  EXPECT_EQ(queries(), 59u);
  EXPECT_EQ(OrvTzSdkInternals::queryConfigTimer(*sdk_), nullptr);
}

TEST_F(MediaConfigPoll, AJoinRequestStopsTheQueriesButNotTheTimeLimit) {
  // The default config reply holds a token and picture attributes, so the first query's reply
  // leads to a join.
  reachChannelOnly();  // default replies: project information with 720 x 1280, a token
  startPoll();
  tickAndAnswer(1, [&] { return log_.count("join channel") == 2; });
  // The facade's line, then the back end's (the conference back end joins nothing with it).
  Texts lines;
  for (const auto& line : log_.texts()) {
    // Heartbeats are left out because how many of them appear depends on timing.
    if (line != "send heart beat") lines.push_back(line);
  }
  EXPECT_EQ(lines, (Texts{"begin rtc start, projectId=project-1", "change state=3", "join channel",
                          "join channel"}));
  // Twenty more seconds (four ticks) bring no new query, and the state stays rtcStarting while the
  // join is still unreported.
  clock_.fastForward(20s);
  EXPECT_EQ(queries(), 1u);
  EXPECT_EQ(state(), S::rtcStarting);

  // A back end that never reports: the road ends at the limit as if no token had come.
  clock_.fastForward(300s - 25s - 1ms);
  EXPECT_EQ(state(), S::rtcStarting);
  clock_.fastForward(1ms);
  EXPECT_EQ(delegate_->events(), (Texts{"state 3", "state 2", "error 3 rtc config pull timeout", "state 1"}));
  EXPECT_TRUE(log_.contains(OrvLogLevel::warning, "close connect by query timeout"));
  clock_.fastForward(60s);
  EXPECT_EQ(queries(), 1u);
  // After the timeout the mock clock holds no scheduled timer at all.
  EXPECT_EQ(clock_.queue().scheduledTimerCount(), 0u);
}

TEST_F(MediaConfigPoll, AJoinThatIsReportedInTimeEndsThePoll) {
  reachChannelOnly();
  startPoll();
  tickAndAnswer(1, [&] { return log_.count("join channel") == 2; });
  // Reporting the join ends both the queries and the time limit: 400 s later no timeout error has
  // appeared.
  sdk_->rtcJoinChannel(true);  // what a back end that joins reports
  clock_.fastForward(400s);
  EXPECT_EQ(delegate_->events(), (Texts{"state 3", "state 2"}));
  EXPECT_EQ(queries(), 1u);
}

TEST_F(MediaConfigPoll, WithoutPictureAttributesATokenJoinsNothingAndThePollGoesOn) {
  // A start reply with only a companyId gives no picture attributes. The token from each config
  // reply then logs a single join line, and the poll carries on.
  service_->setReply(MockService::kRtcStartPath, HttpReply::success({{"companyId", "c"}}));
  reachChannelOnly();
  startPoll();
  tickAndAnswer(1, [&] { return log_.count("join channel") == 1; });
  tickAndAnswer(2, [&] { return log_.count("join channel") == 2; });
  // Two ticks with tokens still leave the state at rtcStarting.
  EXPECT_EQ(state(), S::rtcStarting);
}

TEST_F(MediaConfigPoll, ATokenAfterEndRtcIsAStateError) {
  auto held = HttpReply::success(MockService::defaultRtcConfig());
  // Holding the reply for one second lets endRTC run while the query is still in flight.
  held.delay = 1s;
  service_->setReply(MockService::kRtcConfigPath, held);
  reachChannelOnly();
  startPoll();
  clock_.fastForward(5s);
  ASSERT_TRUE(waitFor([&] { return queries() == 1; }));
  sdk_->endRTC();
  delegate_->clear();
  clock_.fastForward(1s);  // the held reply goes out
  ASSERT_TRUE(waitFor([&] { return !delegate_->errors().empty(); }));
  // The token arrives after the state has gone back to 1, so it is reported as error 2 and nothing
  // joins.
  EXPECT_EQ(delegate_->events(), Texts{"error 2 rtc config ready but state error, state=1"});
  EXPECT_TRUE(log_.contains(OrvLogLevel::info, "rtc config ready but state error, state=1"));
  EXPECT_FALSE(log_.containsText("join channel"));
}

TEST_F(MediaConfigPoll, AFailingQueryIsReportedAtEveryTickAndThePollGoesOn) {
  // A 503 has no body to decode. Each tick reports error 3 and the poll continues; the log text
  // contains a full-width comma.
  service_->setReply(MockService::kRtcConfigPath, HttpReply::raw(503, ""));
  reachChannelOnly();
  startPoll();
  const std::string logged =
      "query rtc config failed，ResError(code: -1, msg: \"Response status code was unacceptable: 503.\")";
  tickAndAnswer(1, [&] { return log_.count(logged) == 1; });
  tickAndAnswer(2, [&] { return log_.count(logged) == 2; });
  EXPECT_EQ(delegate_->events(),
            (Texts{"state 3", "error 3 query rtc config failed", "error 3 query rtc config failed"}));
}

TEST_F(MediaConfigPoll, AFailedStartClosesTheChannel) {
  service_->setReply(MockService::kRtcStartPath, HttpReply::raw(500, ""));
  reachChannelOnly();
  // Called directly because a failed start never reaches state 3, which startPoll waits for.
  OrvTzSdkInternals::innerStartRTC(*sdk_);
  ASSERT_TRUE(waitForState(S::inited));
  EXPECT_TRUE(log_.contains(OrvLogLevel::warning,
                            "start rtc failed，ResError(code: -1, msg: \"Response status code was unacceptable: 500.\")"));
  // A failed start is only logged as a warning: the delegate sees the return to state 1 and no
  // error.
  EXPECT_EQ(delegate_->events(), Texts{"state 1"});
  EXPECT_TRUE(delegate_->errors().empty());
}

TEST_F(MediaConfigPoll, AnyOtherStateChangeStopsThePoll) {
  service_->setReply(MockService::kRtcConfigPath, HttpReply::success(json::object()));
  reachChannelOnly();
  startPoll();
  tickAndAnswer(1, [&] { return log_.count("query rtc config is empty") == 1; });
  sdk_->rtcRemoteShow("someone");  // 4
  // Thirty seconds cover six ticks, and none of them sends a query after the state change.
  clock_.fastForward(30s);
  EXPECT_EQ(queries(), 1u);
}

TEST_F(MediaConfigPoll, TwoStartsInARowLeaveOnePollRunning) {
  service_->setReply(MockService::kRtcConfigPath, HttpReply::success(json::object()));
  reachChannelOnly();
  OrvTzSdkInternals::innerStartRTC(*sdk_);
  // Each call reports state 3, but afterwards the query count rises by exactly one per tick, so
  // only one poll is running.
  OrvTzSdkInternals::innerStartRTC(*sdk_);  // both while still in wssConnected
  ASSERT_TRUE(waitFor([&] { return delegate_->states() == Texts{"3", "3"}; }));
  tickAndAnswer(1, [&] { return log_.count("query rtc config is empty") == 1; });
  tickAndAnswer(2, [&] { return log_.count("query rtc config is empty") == 2; });
}

}  // namespace
}  // namespace tzsdk::test
