#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/owt/ConferenceClientFactory.h"
#include "platform/owt/network/NetworkConferenceClient.h"
#include "platform/owt/simulated/SimulatedConferenceClient.h"
#include "platform/webrtc/detail/IceServerUris.h"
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

// The TURN settings of one test, put back as they were afterwards.
class TurnSettings {
 public:
  static constexpr const char* kNames[] = {"TZSDK_TURN_URL", "TZSDK_TURN_USER", "TZSDK_TURN_CREDENTIAL"};

  TurnSettings() {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
  }
  ~TurnSettings() {
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
      if (saved_[i]) {
        ::setenv(kNames[i], saved_[i]->c_str(), 1);
      } else {
        ::unsetenv(kNames[i]);
      }
    }
  }
  void set(const std::string& url, const std::string& user, const std::string& credential) {
    ::setenv(kNames[0], url.c_str(), 1);
    ::setenv(kNames[1], user.c_str(), 1);
    ::setenv(kNames[2], credential.c_str(), 1);
  }

 private:
  std::vector<std::optional<std::string>> saved_;
};

TEST(OrvOwtRtc, ClientsGatherContinuallyAndBundleEverything) {
  const auto configuration = OrvOwtRtc::clientConfiguration().rtcConfiguration();
  EXPECT_EQ(configuration.continualGatheringPolicy(), owt::ContinualGatheringPolicy::gatherContinually);
  EXPECT_EQ(static_cast<int>(configuration.continualGatheringPolicy()), 1);
  EXPECT_EQ(static_cast<int>(configuration.bundlePolicy()), 2);
}

TEST(OrvOwtRtc, ThePeerConnectionGetsNoTurnServerUnlessTheSettingsNameOne) {
  TurnSettings settings;
  {
    const auto servers = OrvOwtRtc::clientConfiguration().rtcConfiguration().iceServers();
    EXPECT_TRUE(servers.empty());
    const auto uris = webrtc::detail::iceServerUris(servers);
    ASSERT_TRUE(uris) << uris.error().message;
    EXPECT_EQ(*uris, webrtc::detail::IceServerUris{}) << "what webrtcbin is given: nothing";
  }
  settings.set("turn:relay.example.net?transport=tcp", "user0001", "pass0001");
  const auto servers = OrvOwtRtc::clientConfiguration().rtcConfiguration().iceServers();
  EXPECT_EQ(servers, (std::vector<owt::IceServer>{
                         owt::IceServer({"turn:relay.example.net?transport=tcp"}, "user0001", "pass0001")}));
  const auto uris = webrtc::detail::iceServerUris(servers);
  ASSERT_TRUE(uris) << uris.error().message;
  EXPECT_EQ(uris->turnServers,
            std::vector<std::string>{"turn://user0001:pass0001@relay.example.net:3478?transport=tcp"});
  EXPECT_TRUE(uris->stunServer.empty());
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
