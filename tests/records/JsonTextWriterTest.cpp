/*
 * Tests JsonTextWriter's pretty and compact forms over nlohmann ordered_json values, whose
 * insertion order the output must keep. The helpers expect writing to succeed and print the
 * writer's error when it does not. On failure they return an empty string, so the comparison that
 * follows fails too. The cases cover layout, escaping (including the solidus written as \/), the
 * integer and floating ranges, failures reported with the path to the offending value, and the
 * depth limit.
 */
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/extension/JsonTextWriter.h"

namespace tzsdk {
namespace {

using Json = nlohmann::ordered_json;

std::string pretty(const Json& value) {
  auto text = JsonTextWriter::pretty(value);
  EXPECT_TRUE(text.hasValue()) << (text ? "" : text.error());
  return text ? *text : std::string();
}

std::string compact(const Json& value) {
  auto text = JsonTextWriter::compact(value);
  EXPECT_TRUE(text.hasValue()) << (text ? "" : text.error());
  return text ? *text : std::string();
}

// The keys are inserted out of alphabetical order, so any sorting would show. The pretty form
// separates each key from its value with " : ".
TEST(JsonTextWriter, PrettyFormKeepsMemberOrderAndPutsBracesOnTheirOwnLines) {
  Json value = Json::object();
  value["zeta"] = "z";
  value["alpha"] = 1;
  value["mid"] = true;
  value["neg"] = -42;
  value["off"] = false;
  EXPECT_EQ(pretty(value),
            "{\n"
            "  \"zeta\" : \"z\",\n"
            "  \"alpha\" : 1,\n"
            "  \"mid\" : true,\n"
            "  \"neg\" : -42,\n"
            "  \"off\" : false\n"
            "}");
}

TEST(JsonTextWriter, NestsObjectsAndArraysTwoBlanksPerLevel) {
  const Json value = Json::parse(R"({"a":{"b":[{"c":"d"},"e"],"f":{}},"g":[],"h":null})");
  // An empty container is written as its opening bracket, an empty line and its closing bracket,
  // indented at its own level.
  EXPECT_EQ(pretty(value), R"({
  "a" : {
    "b" : [
      {
        "c" : "d"
      },
      "e"
    ],
    "f" : {

    }
  },
  "g" : [

  ],
  "h" : null
})");
}

TEST(JsonTextWriter, EmptyContainersAtTheTopLevel) {
  EXPECT_EQ(pretty(Json::object()), "{\n\n}");
  EXPECT_EQ(pretty(Json::array()), "[\n\n]");
  EXPECT_EQ(compact(Json::object()), "{}");
  EXPECT_EQ(compact(Json::array()), "[]");
}

// Multibyte UTF-8, including a four-byte emoji, is written unescaped; only '/' gets a backslash
// here.
TEST(JsonTextWriter, WritesNonAsciiAsPlainUtf8AndEscapesTheSolidus) {
  Json value = Json::object();
  value["text"] = "打断";
  value["url"] = "https://example.com/a?b=1";
  value["emoji"] = "\xF0\x9F\x98\x80";
  EXPECT_EQ(pretty(value),
            "{\n"
            "  \"text\" : \"打断\",\n"
            "  \"url\" : \"https:\\/\\/example.com\\/a?b=1\",\n"
            "  \"emoji\" : \"\xF0\x9F\x98\x80\"\n"
            "}");
}

TEST(JsonTextWriter, EscapesQuotesBackslashesAndControlCharacters) {
  const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {"say \"hi\"", R"("say \"hi\"")"},
      {"a\\b", R"("a\\b")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\x01\x1f", R"("\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"'<>&", R"("'<>&")"},
      {"\xE2\x80\xA8", "\"\xE2\x80\xA8\""},  // U+2028 stays as it is
  };
  for (const auto& c : cases) {
    // Each text is a top-level scalar, so the pretty form must match the compact one exactly.
    EXPECT_EQ(compact(Json(c.text)), c.written) << c.text;
    EXPECT_EQ(pretty(Json(c.text)), c.written) << c.text;
  }
}

TEST(JsonTextWriter, CompactFormHasNoBlanks) {
  const Json value = Json::parse(R"({"a":"b","n":1,"l":[1,2,{"x":null}],"o":{"p":"/"}})");
  EXPECT_EQ(compact(value), R"({"a":"b","n":1,"l":[1,2,{"x":null}],"o":{"p":"\/"}})");
}

TEST(JsonTextWriter, KeysAreEscapedLikeValues) {
  Json value = Json::object();
  value["a/b\"c"] = "v";
  EXPECT_EQ(compact(value), R"({"a\/b\"c":"v"})");
}

TEST(JsonTextWriter, WritesTheFullIntegerRange) {
  Json value = Json::array({INT64_MIN, INT64_MAX, UINT64_MAX, 0});
  // The extremes of both signed and unsigned 64-bit integers are written exactly, with no rounding
  // through double.
  EXPECT_EQ(compact(value), "[-9223372036854775808,9223372036854775807,18446744073709551615,0]");
}

// Each message ends with the location of the bad value: $ for the root, .key for a member and [i]
// for an index. Invalid bytes in a key are shown as \xFF.
TEST(JsonTextWriter, FailsWithADescriptionOnWhatJsonCannotHold) {
  const struct {
    const char* name;
    Json value;
    const char* description;
  } cases[] = {
      {"invalid UTF-8 value", Json::object({{"content", "ab\xFF"}}),
       "cannot write a text that is not valid UTF-8 at $.content"},
      {"truncated sequence", Json::array({"ok", "\xE6\x89"}),
       "cannot write a text that is not valid UTF-8 at $[1]"},
      {"overlong form", Json("\xC0\xAF"), "cannot write a text that is not valid UTF-8 at $"},
      {"encoded surrogate", Json("\xED\xA0\x80"), "cannot write a text that is not valid UTF-8 at $"},
      {"invalid key", Json::object({{"k\xFF", 1}}), "cannot write a text that is not valid UTF-8 at $.k\\xFF"},
      {"not finite", Json::object({{"n", std::numeric_limits<double>::infinity()}}),
       "cannot write a number that is not finite at $.n"},
      {"binary", Json::binary({1, 2}), "cannot write binary data, which JSON cannot hold at $"},
  };
  for (const auto& c : cases) {
    // Both forms must fail with the same description.
    for (const bool isPretty : {true, false}) {
      auto text = isPretty ? JsonTextWriter::pretty(c.value) : JsonTextWriter::compact(c.value);
      ASSERT_FALSE(text.hasValue()) << c.name;
      EXPECT_EQ(text.error(), c.description) << c.name;
    }
  }
}

TEST(JsonTextWriter, RefusesNestingBeyondItsLimitInsteadOfExhaustingTheStack) {
  Json deep = Json::array();
  // Nesting past kMaxDepth must fail rather than recurse. The next loop shows that 101 levels (the
  // innermost array plus 100 wrappers) are still accepted.
  for (int i = 0; i < JsonTextWriter::kMaxDepth + 10; ++i) deep = Json::array({std::move(deep)});
  EXPECT_FALSE(JsonTextWriter::pretty(deep).hasValue());
  EXPECT_FALSE(JsonTextWriter::compact(deep).hasValue());

  Json withinLimit = Json::array();
  for (int i = 0; i < 100; ++i) withinLimit = Json::array({std::move(withinLimit)});
  EXPECT_TRUE(JsonTextWriter::compact(withinLimit).hasValue());
}

TEST(JsonTextWriter, WritesFloatingNumbersInTheirShortestForm) {
  // A whole number held as a double keeps ".0" (1920.0), so it reads back as floating.
  EXPECT_EQ(compact(Json::array({1.5, 1920.0, -0.25})), "[1.5,1920.0,-0.25]");
}

}  // namespace
}  // namespace tzsdk
