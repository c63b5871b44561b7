#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "src/extension/UuidString.h"

namespace tzsdk {
namespace {

TEST(UuidString, IsAnUpperCaseVersionFourUuidInItsStandardForm) {
  const std::regex form("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
  for (int i = 0; i < 200; ++i) {
    const std::string uuid = makeUuidString();
    ASSERT_EQ(uuid.size(), 36u);
    EXPECT_TRUE(std::regex_match(uuid, form)) << uuid;
  }
}

TEST(UuidString, EveryCallGivesANewOne) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) seen.insert(makeUuidString());
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace tzsdk
