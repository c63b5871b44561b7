#include <cstdlib>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/owt/ConferenceClientFactory.h"
#include "platform/owt/network/NetworkConferenceClient.h"
#include "platform/owt/simulated/SimulatedConferenceClient.h"
#include "src/rtc/OrvOwtRtc.h"
#include "src/rtc/OrvRtc.h"
#include "support/LogCapture.h"

namespace tzsdk {
namespace {

using test::LogCapture;

TEST(OrvRtc, BaseBodiesOnlyLogAndDestroyingABackEndLogsDeinit) {
  LogCapture log;
  auto rtc = std::make_shared<OrvRtc>();
  EXPECT_EQ(rtc->delegate(), nullptr);
  rtc->joinChannel("token", "stream");
  rtc->joinChannel(OrvEstablishData{});
  rtc->exitChannel();
  rtc.reset();
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"join channel", "join channel",
                                                   "rtc exit channel", "rtc deinit"}));
  for (const auto& line : log.lines()) EXPECT_EQ(line.level, OrvLogLevel::info);
}

TEST(OrvRtc, TheDelegateIsHeldWeakly) {
  struct Nobody final : OrvRtcDelegate {
    void rtc(std::shared_ptr<ui::View>) override {}
    void rtcRemoteShow(const std::string&) override {}
    void rtcRemoveRemoteView(std::shared_ptr<ui::View>) override {}
    void rtcJoinChannel(bool) override {}
    void noSessionExit(std::int64_t) override {}
  };
  OrvRtc rtc;
  auto delegate = std::make_shared<Nobody>();
  rtc.setDelegate(delegate);
  EXPECT_EQ(rtc.delegate(), delegate);
  delegate.reset();
  EXPECT_EQ(rtc.delegate(), nullptr);
}

TEST(OrvOwtRtc, JoiningWithAnEstablishRecordOnlyLogs) {
  LogCapture log;
  auto rtc = std::make_shared<OrvOwtRtc>();
  OrvEstablishData data;
  data.virtualHumanId = "anchor";
  data.token = "sig";
  rtc->joinChannel(data);
  EXPECT_EQ(rtc->owtClient(), nullptr);
  EXPECT_EQ(rtc->renderViewContainer(), nullptr);
  rtc.reset();
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"join channel", "rtc deinit"}));
}

TEST(OrvOwtRtc, ClientsGatherContinuallyBundleEverythingAndUseTheTurnSettings) {
  {
    const auto configuration = OrvOwtRtc::clientConfiguration().rtcConfiguration();
    EXPECT_EQ(configuration.continualGatheringPolicy(),
              owt::ContinualGatheringPolicy::gatherContinually);
    EXPECT_EQ(static_cast<int>(configuration.continualGatheringPolicy()), 1);
    EXPECT_EQ(static_cast<int>(configuration.bundlePolicy()), 2);
    ASSERT_EQ(configuration.iceServers().size(), 1u);
    const auto& turn = configuration.iceServers()[0];
    ASSERT_EQ(turn.urlStrings.size(), 1u);
    EXPECT_TRUE(turn.urlStrings[0].starts_with("turn:"));
    EXPECT_TRUE(turn.urlStrings[0].ends_with("?transport=tcp"));
    EXPECT_EQ(turn.username.size(), 8u);
    EXPECT_EQ(turn.credential.size(), 8u);
  }
  ::setenv("TZSDK_TURN_URL", "turn:relay.example.net?transport=tcp", 1);
  ::setenv("TZSDK_TURN_USER", "user0001", 1);
  ::setenv("TZSDK_TURN_CREDENTIAL", "pass0001", 1);
  const auto configuration = OrvOwtRtc::clientConfiguration();
  ::unsetenv("TZSDK_TURN_URL");
  ::unsetenv("TZSDK_TURN_USER");
  ::unsetenv("TZSDK_TURN_CREDENTIAL");
  EXPECT_EQ(configuration.rtcConfiguration().iceServers(),
            (std::vector<owt::IceServer>{owt::IceServer(
                {"turn:relay.example.net?transport=tcp"}, "user0001", "pass0001")}));
}

TEST(OrvOwtRtc, TheFirstJoinMakesItsClientThroughTheFactoryWithTheBackEndsConfiguration) {
  std::vector<owt::RtcConfiguration> made;
  owt::ConferenceClientFactory::install([&](const owt::ConferenceClientConfiguration& c) {
    made.push_back(c.rtcConfiguration());
    return owt::SimulatedConferenceClient::make(c);
  });
  auto rtc = std::make_shared<OrvOwtRtc>();
  rtc->joinChannel("nobody", "stream");
  const auto client = rtc->owtClient();
  rtc->joinChannel("nobody", "stream");
  EXPECT_EQ(rtc->owtClient(), client) << "a second join reuses the client";
  owt::ConferenceClientFactory::install({});

  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].bundlePolicy(), owt::BundlePolicy::maxBundle);
  EXPECT_EQ(made[0].iceServers(), OrvOwtRtc::clientConfiguration().rtcConfiguration().iceServers());
  EXPECT_NE(std::dynamic_pointer_cast<owt::network::NetworkConferenceClient>(
                owt::ConferenceClientFactory::make(owt::ConferenceClientConfiguration{})),
            nullptr)
      << "an empty maker restores the networked client";
}

}  // namespace
}  // namespace tzsdk
