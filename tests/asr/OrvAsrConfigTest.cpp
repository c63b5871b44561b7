/*
 * Checks where the recogniser credentials come from and the shape of the request configuration and
 * of the empty source and client types.
 */
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <type_traits>

#include <gtest/gtest.h>
#include <tzsdk/OrvAsrRequestConfig.h>
#include <tzsdk/OrvAsrSource.h>

#include "src/asr/OrvAsrClient.h"
#include "src/asr/OrvAsrConfig.h"
#include "src/asr/OrvAsrRequestConfigAccess.h"

namespace tzsdk {
namespace {

// With the three variables cleared, the built-in credentials must be a 10-digit app id, a
// 36-character secret id and a 32-character key.
TEST(OrvAsrConfig, BuiltInCredentialsHaveTheServicesForms) {
  ::unsetenv("TZSDK_ASR_APP_ID");
  ::unsetenv("TZSDK_ASR_SECRET_ID");
  ::unsetenv("TZSDK_ASR_SECRET_KEY");
  const auto config = OrvAsrConfig::fromSettings();
  EXPECT_EQ(config.appId.size(), 10u);
  EXPECT_TRUE(std::all_of(config.appId.begin(), config.appId.end(),
                          [](unsigned char c) { return std::isdigit(c) != 0; }));
  EXPECT_EQ(config.secId.size(), 36u);
  EXPECT_EQ(config.secKey.size(), 32u);
}

TEST(OrvAsrConfig, SettingsReplaceTheBuiltInCredentials) {
  ::setenv("TZSDK_ASR_APP_ID", "1234567890", 1);
  ::setenv("TZSDK_ASR_SECRET_ID", "secret-id", 1);
  ::setenv("TZSDK_ASR_SECRET_KEY", "secret-key", 1);
  // Each variable overrides its built-in value. The variables are unset afterwards even if this
  // check fails, because EXPECT does not abort.
  EXPECT_EQ(OrvAsrConfig::fromSettings(), (OrvAsrConfig{"1234567890", "secret-id", "secret-key"}));
  ::unsetenv("TZSDK_ASR_APP_ID");
  ::unsetenv("TZSDK_ASR_SECRET_ID");
  ::unsetenv("TZSDK_ASR_SECRET_KEY");
}

// The public type needs both values, and reading or changing them goes through the access helper.
TEST(OrvAsrRequestConfig, TakesBothValuesAndOnlyTheLibraryReachesThem) {
  static_assert(!std::is_default_constructible_v<OrvAsrRequestConfig>);
  static_assert(std::is_constructible_v<OrvAsrRequestConfig, std::int64_t, std::int64_t>);

  OrvAsrRequestConfig config(1, 1000);
  EXPECT_EQ(OrvAsrRequestConfigAccess::needvad(config), 1);
  EXPECT_EQ(OrvAsrRequestConfigAccess::vadSilenceTime(config), 1000);
  OrvAsrRequestConfigAccess::setNeedvad(config, 0);
  OrvAsrRequestConfigAccess::setVadSilenceTime(config, 240);
  EXPECT_EQ(OrvAsrRequestConfigAccess::needvad(config), 0);
  EXPECT_EQ(OrvAsrRequestConfigAccess::vadSilenceTime(config), 240);
}

// Both are empty tag types that take no arguments.
TEST(OrvAsrSourceAndClient, AreEmptyClassesMadeWithoutArguments) {
  static_assert(std::is_empty_v<OrvAsrSource> && std::is_default_constructible_v<OrvAsrSource>);
  static_assert(std::is_empty_v<OrvAsrClient> && std::is_default_constructible_v<OrvAsrClient>);
}

}  // namespace
}  // namespace tzsdk
