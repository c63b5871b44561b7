#include <optional>

#include <gtest/gtest.h>
#include <tzsdk/Cons.h>
#include <tzsdk/OrvErrorCode.h>
#include <tzsdk/OrvSdkError.h>
#include <tzsdk/OrvTzConfig.h>

namespace tzsdk {
namespace {

class ConsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    Cons::setHOST(std::string(Cons::kBuiltInHost));
    Cons::setSignature("");
  }
};

TEST_F(ConsTest, StartsWithTheVersionAndAnEmptySignature) {
  EXPECT_EQ(Cons::SDK_VERSION(), "0.0.1");
  EXPECT_EQ(Cons::signature(), "");
  EXPECT_EQ(Cons::HOST(), Cons::kBuiltInHost);
  EXPECT_EQ(Cons::HTTP_HOST(), "https://" + std::string(Cons::kBuiltInHost));
  EXPECT_EQ(Cons::WSS_URL(),
            "wss://" + std::string(Cons::kBuiltInHost) + "/openapi/interactive/websocket");
}

TEST_F(ConsTest, BaseAddressesFollowTheLatestHost) {
  // The addresses used to be fixed at first use; a host given by a later initialisation
  // would then never take effect. They now follow the host.
  const auto first = Cons::HTTP_HOST();
  Cons::setHOST("second.example:8443");
  EXPECT_NE(Cons::HTTP_HOST(), first);
  EXPECT_EQ(Cons::HTTP_HOST(), "https://second.example:8443");
  EXPECT_EQ(Cons::WSS_URL(), "wss://second.example:8443/openapi/interactive/websocket");
}

TEST_F(ConsTest, SignatureIsReadAfreshAtEveryUse) {
  Cons::setSignature("one");
  EXPECT_EQ(Cons::signature(), "one");
  Cons::setSignature("two");
  EXPECT_EQ(Cons::signature(), "two");
}

TEST(OrvTzConfig, InitialiserStoresItsTwoArgumentsAndLeavesHostAbsent) {
  const OrvTzConfig config(true, "sig-123");
  EXPECT_TRUE(config.logEnable);
  EXPECT_EQ(config.host, std::nullopt);
  EXPECT_EQ(config.signature, "sig-123");
  static_assert(!std::is_default_constructible_v<OrvTzConfig>);
}

TEST(OrvErrorCode, ConvertsFromRawValuesOneToSevenOnly) {
  const struct {
    std::int64_t raw;
    std::optional<OrvErrorCode> code;
  } cases[] = {
      {0, std::nullopt},
      {1, OrvErrorCode::init},
      {2, OrvErrorCode::state},
      {3, OrvErrorCode::rtcShow},
      {4, OrvErrorCode::rtcJoin},
      {5, OrvErrorCode::rtc_session},
      {6, OrvErrorCode::wssConnect},
      {7, OrvErrorCode::faq},
      {8, std::nullopt},
      {-1, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OrvErrorCodeFromRawValue(c.raw), c.code) << "raw " << c.raw;
    if (c.code) {
      EXPECT_EQ(rawValue(*c.code), c.raw);
    }
  }
  EXPECT_EQ(std::hash<OrvErrorCode>{}(OrvErrorCode::faq),
            std::hash<OrvErrorCode>{}(*OrvErrorCodeFromRawValue(7)));
}

TEST(OrvSdkError, CarriesCodeAndMessageWithNoException) {
  const OrvSdkError error(OrvErrorCode::state, "already init");
  EXPECT_EQ(error.code, OrvErrorCode::state);
  EXPECT_EQ(error.message, "already init");
  EXPECT_FALSE(error.exception());
}

}  // namespace
}  // namespace tzsdk
