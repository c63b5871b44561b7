/*
 * Tests the message type enum and the outgoing message record. Each OrvMessageType has a wire name
 * from rawValue and a case name from caseName. Conversion from text accepts only the exact wire
 * name, and the enum's hash equals the hash of its wire name. OrvSendMessageModel pretty-encodes
 * with keys in the order id, type, text and escapes the slash. It refuses text that is not valid
 * UTF-8, and it decodes only when all three keys hold strings.
 */
#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

#include "src/extension/EncodableExtension.h"
#include "src/http/model/OrvMessageType.h"
#include "src/http/model/OrvSendMessageModel.h"
#include "src/http/model/RecordCodec.h"

namespace tzsdk {
namespace {

// The wire name and case name differ for heartBeat, rtcOpenInfo, firstFrame, lastFrame and break_,
// so the two must not be swapped.
TEST(OrvMessageType, WireNamesAndCaseNames) {
  const struct {
    OrvMessageType type;
    const char* wire;
    const char* caseName;
  } cases[] = {
      {OrvMessageType::stop, "stop", "stop"},
      {OrvMessageType::ask, "ask", "ask"},
      {OrvMessageType::answer, "answer", "answer"},
      {OrvMessageType::heartBeat, "heartbeat", "heartBeat"},
      {OrvMessageType::break_, "break", "break"},
      {OrvMessageType::rtc_open, "rtc_open", "rtc_open"},
      {OrvMessageType::rtcOpenInfo, "rtc_open_info", "rtcOpenInfo"},
      {OrvMessageType::firstFrame, "first_frame", "firstFrame"},
      {OrvMessageType::lastFrame, "last_frame", "lastFrame"},
  };
  std::unordered_set<OrvMessageType> all;
  for (const auto& c : cases) {
    EXPECT_EQ(rawValue(c.type), c.wire);
    EXPECT_EQ(caseName(c.type), c.caseName);
    EXPECT_EQ(OrvMessageTypeFromRawValue(c.wire), c.type);
    // The hash is defined as the string_view hash of the wire name.
    EXPECT_EQ(std::hash<OrvMessageType>{}(c.type), std::hash<std::string_view>{}(c.wire));
    all.insert(c.type);
  }
  // Nine distinct entries in the set show that no two cases compare equal.
  EXPECT_EQ(all.size(), 9u);
}

// Conversion does no case folding or trimming and does not accept case names. Each of these texts,
// including the empty one, gives nullopt.
TEST(OrvMessageType, ConversionFromTextMatchesExactly) {
  for (const char* text : {"Heartbeat", "heartBeat", "HEARTBEAT", " heartbeat", "heartbeat ", "rtcOpenInfo",
                           "firstFrame", "break_", "", "first-frame"}) {
    EXPECT_EQ(OrvMessageTypeFromRawValue(text), std::nullopt) << text;
  }
}

// toJSONString indents by two spaces, separates keys from values with " : " and writes "/" as
// "\/". Non-ASCII text and empty strings are written as they are.
TEST(OrvSendMessageModel, PrettyWireForms) {
  EXPECT_EQ(toJSONString(OrvSendMessageModel{"", "heartbeat", "heartbeat"}),
            "{\n  \"id\" : \"\",\n  \"type\" : \"heartbeat\",\n  \"text\" : \"heartbeat\"\n}");
  EXPECT_EQ(toJSONString(OrvSendMessageModel{"9C1F4E1A-2B3C-4D5E-8F60-718293A4B5C6", "answer", "你好，世界/再见"}),
            "{\n"
            "  \"id\" : \"9C1F4E1A-2B3C-4D5E-8F60-718293A4B5C6\",\n"
            "  \"type\" : \"answer\",\n"
            "  \"text\" : \"你好，世界\\/再见\"\n"
            "}");
  EXPECT_EQ(toJSONString(OrvSendMessageModel{"id", "break", "打断"}),
            "{\n  \"id\" : \"id\",\n  \"type\" : \"break\",\n  \"text\" : \"打断\"\n}");
  EXPECT_EQ(toJSONString(OrvSendMessageModel{"id", "stop", ""}),
            "{\n  \"id\" : \"id\",\n  \"type\" : \"stop\",\n  \"text\" : \"\"\n}");
  // Newline, tab and quote inside text are escaped in the output.
  EXPECT_EQ(toJSONString(OrvSendMessageModel{"q", "answer", "line1\nline2\t\"quoted\""}),
            "{\n  \"id\" : \"q\",\n  \"type\" : \"answer\",\n  \"text\" : \"line1\\nline2\\t\\\"quoted\\\"\"\n}");
}

// The text ends in a truncated multi-byte sequence. toJSONString gives nullopt, while toJSONText
// returns the reason along with the path $.text.
TEST(OrvSendMessageModel, TextThatIsNotUtf8CannotBeSent) {
  const OrvSendMessageModel message{"id", "answer", "\xE4\xBD"};
  EXPECT_EQ(toJSONString(message), std::nullopt);
  EXPECT_EQ(toJSONText(message).error(), "cannot write a text that is not valid UTF-8 at $.text");
}

// Key order does not matter and an empty id is allowed, but a missing or null text or type fails.
TEST(OrvSendMessageModel, DecodesOnlyWithAllThreeKeys) {
  const auto full = decodeJSONText<OrvSendMessageModel>(R"({"text":"t","type":"answer","id":""})");
  ASSERT_TRUE(full.hasValue());
  EXPECT_EQ(full->id, "");
  EXPECT_EQ(full->type, "answer");
  EXPECT_EQ(full->text, "t");
  EXPECT_FALSE(decodeJSONText<OrvSendMessageModel>(R"({"type":"answer","id":""})").hasValue());
  EXPECT_FALSE(decodeJSONText<OrvSendMessageModel>(R"({"text":"t","type":null,"id":""})").hasValue());

  // The escaped slash reads back as a plain slash.
  const OrvSendMessageModel sent{"A", "rtc_open", "project/1"};
  const auto back = decodeJSONText<OrvSendMessageModel>(toJSONString(sent).value());
  ASSERT_TRUE(back.hasValue());
  EXPECT_EQ(back->text, "project/1");
}

}  // namespace
}  // namespace tzsdk
