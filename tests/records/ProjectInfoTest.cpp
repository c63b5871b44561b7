/*
 * Tests decoding, encoding, equality and hashing of OrvProjectInfo and its nested records. decode
 * expects success and, on failure, returns a minimal record so that later checks fail instead of
 * crashing. withAttributes wraps an attributes text in every level from dataJson down to
 * attributes. The table pins the decoding rules: companyId is a required string, every other level
 * is optional with null meaning absent, unknown keys are ignored, and Width and Height are
 * integers that may be written with a zero fraction or an exponent but must fit in int64.
 */
#include <string>
#include <type_traits>
#include <unordered_set>

#include <gtest/gtest.h>
#include <tzsdk/OrvProjectInfo.h>

#include "src/http/model/OrvProjectInfoFields.h"

namespace tzsdk {
namespace {

// Records can only come from fromJSON, yet the tests may still assign them.
static_assert(!std::is_default_constructible_v<OrvProjectInfo>, "made only by decoding");
static_assert(!std::is_default_constructible_v<OrvAttributes>, "made only by decoding");
static_assert(std::is_copy_assignable_v<OrvProjectInfo>);

OrvProjectInfo decode(const std::string& text) {
  auto info = OrvProjectInfo::fromJSON(text);
  EXPECT_TRUE(info.hasValue()) << text << ": " << (info ? "" : info.error());
  // The fallback is built from a valid text.
  if (!info) return OrvProjectInfo::fromJSON(R"({"companyId":"decode failed"})").value();
  return *info;
}

std::string withAttributes(const std::string& attributes) {
  // The five closing braces close virtualHuman, orvScenes, canvasData, dataJson and the root.
  return R"({"companyId":"c","dataJson":{"canvasData":{"orvScenes":{"virtualHuman":{"attributes":)" + attributes +
         "}}}}}";
}

// coverUrl is checked only for being a string, not for being a URL. dataJson must be an object,
// not a string holding JSON. Keys match case-sensitively, so lower-case width and height are
// ignored as unknown.
TEST(OrvProjectInfo, DecodesOnlyWhatItsRulesAllow) {
  const struct {
    const char* name;
    std::string text;
    bool decodes;
  } cases[] = {
      {"companyId alone", R"({"companyId":"c"})", true},
      {"companyId empty", R"({"companyId":""})", true},
      {"companyId missing", R"({"coverUrl":"u"})", false},
      {"companyId null", R"({"companyId":null})", false},
      {"companyId a number", R"({"companyId":7})", false},
      {"coverUrl not a URL", R"({"companyId":"c","coverUrl":"not a url"})", true},
      {"coverUrl a number", R"({"companyId":"c","coverUrl":1})", false},
      {"dataJson as a string holding JSON", R"({"companyId":"c","dataJson":"{}"})", false},
      {"dataJson null", R"({"companyId":"c","dataJson":null})", true},
      {"canvasData null", R"({"companyId":"c","dataJson":{"canvasData":null}})", true},
      {"orvScenes an array", R"({"companyId":"c","dataJson":{"canvasData":{"orvScenes":[]}}})", false},
      {"full chain", withAttributes(R"({"Width":1920,"Height":1080})"), true},
      {"empty attributes", withAttributes("{}"), true},
      {"attributes null", withAttributes("null"), true},
      {"Width 0 and negative Height", withAttributes(R"({"Width":0,"Height":-5})"), true},
      {"Width a string", withAttributes(R"({"Width":"1920"})"), false},
      {"Width a boolean", withAttributes(R"({"Width":true})"), false},
      {"Width 1920.0", withAttributes(R"({"Width":1920.0})"), true},
      {"Width 1.92e3", withAttributes(R"({"Width":1.92e3})"), true},
      {"Width 19.5", withAttributes(R"({"Width":19.5})"), false},
      {"Width int64 max", withAttributes(R"({"Width":9223372036854775807})"), true},
      {"Height beyond int64", withAttributes(R"({"Height":9223372036854775808})"), false},
      {"Height far beyond", withAttributes(R"({"Height":123456789012345678901234567890})"), false},
      {"width and height in lower case", withAttributes(R"({"width":"x","height":[]})"), true},
      {"extra keys at every level",
       R"({"companyId":"c","x":1,"dataJson":{"y":2,"canvasData":{"z":3,"orvScenes":{"virtualHuman":{"w":{},"attributes":{"v":null}}}}}})",
       true},
      {"not an object", "[]", false},
  };
  for (const auto& c : cases) {
    const auto info = OrvProjectInfo::fromJSON(c.text);
    // The error text is appended only when decoding failed.
    EXPECT_EQ(info.hasValue(), c.decodes) << c.name << (info ? "" : ": " + info.error());
  }
}

TEST(OrvProjectInfo, FailureNamesThePath) {
  const auto info = OrvProjectInfo::fromJSON(withAttributes(R"({"Width":1920.5})"));
  ASSERT_FALSE(info.hasValue());
  // The path names every key from the root down to Width, and the message says why 1920.5 was
  // refused.
  EXPECT_EQ(info.error(),
            "at $.dataJson.canvasData.orvScenes.virtualHuman.attributes.Width: expected an integer, found a number "
            "with a fractional part");
  // A missing required key is reported at the object that lacks it, with the expected type.
  EXPECT_EQ(OrvProjectInfo::fromJSON("{}").error(), R"(at $: missing key "companyId" (expected a string))");
}

// Attributes exist only when every level down to them is present and not null. Width and Height
// stay optional inside them, and lower-case keys leave both empty.
TEST(OrvProjectInfo, PictureAttributesNeedEveryLevel) {
  const struct {
    const char* name;
    std::string text;
    bool hasAttributes;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
  } cases[] = {
      {"companyId alone", R"({"companyId":"c"})", false, std::nullopt, std::nullopt},
      {"empty dataJson", R"({"companyId":"c","dataJson":{}})", false, std::nullopt, std::nullopt},
      {"virtualHuman null", R"({"companyId":"c","dataJson":{"canvasData":{"orvScenes":{"virtualHuman":null}}}})",
       false, std::nullopt, std::nullopt},
      {"empty attributes", withAttributes("{}"), true, std::nullopt, std::nullopt},
      {"lower-case keys", withAttributes(R"({"width":1,"height":2})"), true, std::nullopt, std::nullopt},
      {"both sizes", withAttributes(R"({"Height":1080,"Width":1920})"), true, 1920, 1080},
      {"whole numbers written with a fraction and an exponent", withAttributes(R"({"Width":1920.0,"Height":1.08e3})"),
       true, 1920, 1080},
      {"zero and negative", withAttributes(R"({"Width":0,"Height":-1})"), true, 0, -1},
  };
  for (const auto& c : cases) {
    const auto attributes = pictureAttributes(decode(c.text));
    ASSERT_EQ(attributes.has_value(), c.hasAttributes) << c.name;
    if (!attributes) continue;
    EXPECT_EQ(pictureWidth(*attributes), c.width) << c.name;
    EXPECT_EQ(pictureHeight(*attributes), c.height) << c.name;
  }
}

// toJSON writes the pretty form in a fixed key order (companyId, coverUrl, dataJson; Width before
// Height) whatever the input order. It drops null or absent fields, which leaves dataJson an empty
// object once canvasData is null.
TEST(OrvProjectInfo, EncodingLeavesAbsentFieldsOut) {
  EXPECT_EQ(decode(R"({"companyId":"c","coverUrl":null})").toJSON(), "{\n  \"companyId\" : \"c\"\n}");
  EXPECT_EQ(decode(R"({"dataJson":{"canvasData":null},"companyId":"公司","coverUrl":"https://x/y.png"})").toJSON(),
            "{\n"
            "  \"companyId\" : \"公司\",\n"
            "  \"coverUrl\" : \"https:\\/\\/x\\/y.png\",\n"
            "  \"dataJson\" : {\n"
            "\n"
            "  }\n"
            "}");
  EXPECT_EQ(OrvAttributes::fromJSON(R"({"Height":2,"Width":1})").value().toJSON(),
            "{\n  \"Width\" : 1,\n  \"Height\" : 2\n}");
}

TEST(OrvProjectInfo, RoundTripGivesAnEqualRecordAndNullsComeBackAsMissingKeys) {
  const std::string text =
      R"({"companyId":"c","coverUrl":null,"dataJson":{"canvasData":{"orvScenes":{"virtualHuman":{"attributes":{"Width":1920,"Height":null}}}}}})";
  const OrvProjectInfo first = decode(text);
  const auto written = first.toJSON();
  ASSERT_TRUE(written.has_value());
  // No null, no coverUrl and no Height may remain, since all three were null in the input.
  EXPECT_EQ(written->find("null"), std::string::npos);
  EXPECT_EQ(written->find("coverUrl"), std::string::npos);
  EXPECT_EQ(written->find("Height"), std::string::npos);
  const OrvProjectInfo second = decode(*written);
  EXPECT_EQ(second, first);
  EXPECT_EQ(std::hash<OrvProjectInfo>{}(second), std::hash<OrvProjectInfo>{}(first));
}

// A null field equals an absent one, but an empty string is a value. Unknown keys and a null
// Height do not affect equality.
TEST(OrvProjectInfo, EqualityAndHashingGoFieldByField) {
  const OrvProjectInfo nullCover = decode(R"({"companyId":"c","coverUrl":null})");
  const OrvProjectInfo noCover = decode(R"({"companyId":"c"})");
  const OrvProjectInfo emptyCover = decode(R"({"companyId":"c","coverUrl":""})");
  EXPECT_EQ(nullCover, noCover);
  EXPECT_EQ(std::hash<OrvProjectInfo>{}(nullCover), std::hash<OrvProjectInfo>{}(noCover));
  EXPECT_NE(emptyCover, noCover);
  EXPECT_NE(emptyCover, nullCover);

  const OrvProjectInfo wide = decode(withAttributes(R"({"Width":1920})"));
  const OrvProjectInfo narrow = decode(withAttributes(R"({"Width":1080})"));
  const OrvProjectInfo unsized = decode(withAttributes("{}"));
  EXPECT_NE(wide, narrow);
  EXPECT_NE(wide, unsized);
  EXPECT_EQ(wide, decode(withAttributes(R"({"Width":1920,"Height":null,"extra":1})")));

  const std::unordered_set<OrvProjectInfo> set{nullCover, noCover, emptyCover, wide, narrow, unsized};
  // Six records are inserted, but nullCover equals noCover, which leaves five.
  EXPECT_EQ(set.size(), 5u);

  const auto attributes = OrvAttributes::fromJSON(R"({"Width":1})").value();
  EXPECT_EQ(std::hash<OrvAttributes>{}(attributes), std::hash<OrvAttributes>{}(OrvAttributes::fromJSON(R"({"Width":1,"Height":null})").value()));
  // A null canvasData equals an absent one, while an empty canvasData object is a present value
  // and differs.
  EXPECT_EQ(OrvDataJson::fromJSON("{}").value(), OrvDataJson::fromJSON(R"({"canvasData":null})").value());
  EXPECT_NE(OrvDataJson::fromJSON("{}").value(), OrvDataJson::fromJSON(R"({"canvasData":{}})").value());
  // Unknown keys in virtualHuman do not change its hash.
  EXPECT_EQ(std::hash<OrvVirtualHuman>{}(OrvVirtualHuman::fromJSON("{}").value()),
            std::hash<OrvVirtualHuman>{}(OrvVirtualHuman::fromJSON(R"({"x":1})").value()));
  EXPECT_TRUE(OrvScenes::fromJSON("{}").hasValue());
  EXPECT_TRUE(OrvCanvasData::fromJSON("{}").hasValue());
}

}  // namespace
}  // namespace tzsdk
