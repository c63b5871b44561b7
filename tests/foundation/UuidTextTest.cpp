/*
 * Tests UuidText: format writes 16 bytes as the 36-character hyphenated hex form in the requested
 * case, overwriting the version and variant bits, and random yields fresh version 4 texts.
 */
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/UuidText.h"

namespace tzsdk {
namespace {

TEST(UuidText, WritesTheBytesInTheStandardFormWithTheVersionAndVariantBitsSet) {
  const struct {
    const char* name;
    UuidText::Bytes bytes;
    UuidText::Case letters;
    std::string text;
  } cases[] = {
      {"upper case",
       {0x0F, 0x8F, 0xAD, 0x5B, 0xD9, 0xCB, 0x46, 0x9F, 0xA1, 0x65, 0x70, 0x86, 0x77, 0x28, 0x95, 0x0E},
       UuidText::Case::upper, "0F8FAD5B-D9CB-469F-A165-70867728950E"},
      {"lower case",
       {0x0F, 0x8F, 0xAD, 0x5B, 0xD9, 0xCB, 0x46, 0x9F, 0xA1, 0x65, 0x70, 0x86, 0x77, 0x28, 0x95, 0x0E},
       UuidText::Case::lower, "0f8fad5b-d9cb-469f-a165-70867728950e"},
      {"all bits clear", {}, UuidText::Case::upper, "00000000-0000-4000-8000-000000000000"},
      {"all bits set",
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       UuidText::Case::lower, "ffffffff-ffff-4fff-bfff-ffffffffffff"},
  };
  // "all bits clear" turns byte 6 into 0x40 and byte 8 into 0x80; "all bits set" turns them into
  // 0x4F and 0xBF, so only byte 6's high nibble and byte 8's top two bits are overwritten.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UuidText::format(c.bytes, c.letters), c.text);
  }
}

TEST(UuidText, RandomOnesAreFreshVersionFourUuidsInTheCaseAskedFor) {
  // The third group must begin with 4 and the fourth with 8, 9, A or B: the version and variant
  // bits.
  const std::regex upper("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  const std::regex lower("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 500; ++i) {
    const auto a = UuidText::random(UuidText::Case::upper);
    const auto b = UuidText::random(UuidText::Case::lower);
    EXPECT_TRUE(std::regex_match(a, upper)) << a;
    EXPECT_TRUE(std::regex_match(b, lower)) << b;
    seen.insert(a);
    seen.insert(b);
  }
  // 500 of each case and all 1000 distinct, so no text repeats within or across cases.
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace tzsdk
