/*
 * Tests makeUuidString. Each result must be 36 upper-case characters in the 8-4-4-4-12 layout,
 * with version digit 4 and a variant digit of 8, 9, A or B. A thousand calls must give a thousand
 * distinct strings.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "src/extension/UuidString.h"

namespace tzsdk {
namespace {

bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// 8-4-4-4-12 upper-case hexadecimal digits, version 4, RFC 4122 variant.
bool hasStandardForm(const std::string& uuid) {
  if (uuid.size() != 36) return false;
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    // Hyphens belong at indexes 8, 13, 18 and 23, and every other position must be an upper-case
    // hex digit.
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? uuid[i] != '-' : !isUpperHex(uuid[i])) return false;
  }
  // Index 14 holds the version digit and index 19 the variant digit.
  return uuid[14] == '4' && std::string("89AB").find(uuid[19]) != std::string::npos;
}

TEST(UuidString, IsAnUpperCaseVersionFourUuidInItsStandardForm) {
  EXPECT_TRUE(hasStandardForm("0F8FAD5B-D9CB-469F-A165-70867728950E"));
  // A lower-case form is rejected, so the checker itself demands upper case.
  EXPECT_FALSE(hasStandardForm("0f8fad5b-d9cb-469f-a165-70867728950e"));
  for (int i = 0; i < 200; ++i) {
    const std::string uuid = makeUuidString();
    EXPECT_TRUE(hasStandardForm(uuid)) << uuid;
  }
}

TEST(UuidString, EveryCallGivesANewOne) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) seen.insert(makeUuidString());
  // The set drops duplicates, so a size of 1000 means no string repeated.
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace tzsdk
