/*
 * Checks the Engine.IO and Socket.IO text codecs, whose decoders return either a packet or a
 * CodecError with a kind, and whose encode turns a packet back into text. The layers nest:
 * decodeEnginePacket splits the type character from the data, decodeOpenPacket reads an open
 * packet's data as the handshake, and decodeSocketPacket reads a message's data. Accepted table
 * rows must re-encode to exactly their input, so each row checks both directions; refused rows
 * check the error kind.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/socketio/EnginePacket.h"
#include "platform/socketio/OpenPacket.h"
#include "platform/socketio/SocketPacket.h"

namespace tzsdk::socketio {
namespace {

using nlohmann::json;
using Kind = CodecError::Kind;
using Type = SocketPacket::Type;

// The Engine.IO type is the first character, '0' to '6', and everything after it is kept verbatim
// as data, so 42["a"] becomes a message whose data 2["a"] is left for the Socket.IO layer. Any
// other first character is unknownType, except a leading 'b', which marks Base64 binary and gets
// its own kind.
TEST(EnginePacket, DecodesEachTypeAndRefusesTheRest) {
  const struct {
    const char* name;
    std::string frame;
    std::optional<EnginePacket> packet;
    // Defaults to Kind::empty so accepted rows can omit it; it is only compared when packet holds
    // nothing.
    Kind error = Kind::empty;
  } cases[] = {
      {"open", R"(0{"sid":"a"})", EnginePacket{EnginePacket::Type::open, R"({"sid":"a"})"}},
      {"close", "1", EnginePacket{EnginePacket::Type::close, ""}},
      {"ping", "2", EnginePacket{EnginePacket::Type::ping, ""}},
      {"pong with data", "3probe", EnginePacket{EnginePacket::Type::pong, "probe"}},
      {"message", R"(42["a"])", EnginePacket{EnginePacket::Type::message, R"(2["a"])"}},
      {"upgrade", "5", EnginePacket{EnginePacket::Type::upgrade, ""}},
      {"noop", "6", EnginePacket{EnginePacket::Type::noop, ""}},
      {"empty", "", std::nullopt, Kind::empty},
      {"type 7", "7", std::nullopt, Kind::unknownType},
      {"a letter", "x2", std::nullopt, Kind::unknownType},
      {"JSON without a type", "{}", std::nullopt, Kind::unknownType},
      {"Base64 binary", "bAQID", std::nullopt, Kind::unsupportedBinary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = decodeEnginePacket(c.frame);
    // ASSERT_EQ leaves the test on a mismatch, so the dereference below never touches an error
    // value.
    ASSERT_EQ(decoded.hasValue(), c.packet.has_value());
    if (c.packet) {
      EXPECT_EQ(*decoded, *c.packet);
      // Re-encoding must give the frame back byte for byte: type pong with data "probe" writes '3'
      // and then "probe".
      EXPECT_EQ(encode(*decoded), c.frame);
    } else {
      EXPECT_EQ(decoded.error().kind, c.error);
    }
  }
}

// A handshake is accepted only with a non-empty text sid and whole, positive pingInterval and
// pingTimeout small enough to hold; upgrades must be a list of texts, maxPayload when given must
// be non-zero, and the packet must be of type open.
TEST(OpenPacket, ReadsTheHandshakeAndRefusesOneWithoutItsTimes) {
  const auto full = decodeOpenPacket(
      {EnginePacket::Type::open,
       R"({"sid":"lv_VI97HAXpY6yYWAAAC","upgrades":["websocket"],"pingInterval":25000,"pingTimeout":5000,"maxPayload":1000000})"});
  ASSERT_TRUE(full.hasValue()) << full.error().message;
  EXPECT_EQ(full->sid, "lv_VI97HAXpY6yYWAAAC");
  EXPECT_EQ(full->upgrades, std::vector<std::string>{"websocket"});
  // The times are taken as milliseconds: 25000 becomes 25 s and 5000 becomes 5 s.
  EXPECT_EQ(full->pingInterval, std::chrono::milliseconds(25000));
  EXPECT_EQ(full->pingTimeout, std::chrono::milliseconds(5000));
  EXPECT_EQ(full->maxPayload, 1000000u);
  // Full round trip: the handshake is encoded to an Engine.IO frame, that frame is decoded, its
  // data is read again as a handshake, and all fields must match.
  EXPECT_EQ(decodeOpenPacket(decodeEnginePacket(encode(*full)).value()).value(), *full);

  // With maxPayload absent the decoder uses 1000000, the value the full handshake states, and
  // still accepts times as small as 1 and 2 ms.
  const auto older = decodeOpenPacket({EnginePacket::Type::open, R"({"sid":"s","pingInterval":1,"pingTimeout":2})"});
  ASSERT_TRUE(older.hasValue());
  EXPECT_EQ(older->maxPayload, 1000000u) << "absent maxPayload";

  const struct {
    const char* name;
    std::string data;
  } invalid[] = {
      {"not JSON", "{"},
      {"a list", "[]"},
      {"no sid", R"({"pingInterval":1,"pingTimeout":1})"},
      {"empty sid", R"({"sid":"","pingInterval":1,"pingTimeout":1})"},
      {"sid a number", R"({"sid":1,"pingInterval":1,"pingTimeout":1})"},
      {"no pingInterval", R"({"sid":"s","pingTimeout":1})"},
      {"zero pingTimeout", R"({"sid":"s","pingInterval":1,"pingTimeout":0})"},
      {"negative pingInterval", R"({"sid":"s","pingInterval":-5,"pingTimeout":1})"},
      {"fractional pingInterval", R"({"sid":"s","pingInterval":2.5,"pingTimeout":1})"},
      {"pingInterval of years", R"({"sid":"s","pingInterval":99999999999999,"pingTimeout":1})"},
      {"pingTimeout a text", R"({"sid":"s","pingInterval":1,"pingTimeout":"1"})"},
      {"upgrades not names", R"({"sid":"s","upgrades":[1],"pingInterval":1,"pingTimeout":1})"},
      {"maxPayload zero", R"({"sid":"s","pingInterval":1,"pingTimeout":1,"maxPayload":0})"},
  };
  for (const auto& c : invalid) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(decodeOpenPacket({EnginePacket::Type::open, c.data}).hasValue());
  }
  // The body is a valid handshake, so the refusal comes from the packet type alone.
  EXPECT_FALSE(decodeOpenPacket({EnginePacket::Type::message, R"({"sid":"s","pingInterval":1,"pingTimeout":1})"}).hasValue());
}

// A Socket.IO packet is a type digit, then an optional namespace that starts with '/' and ends at
// ',', then an optional decimal ack id, then an optional JSON payload; absent parts leave the
// namespace "/", no id and a default json. So 212[...] reads as an event with id 12.
TEST(SocketPacket, DecodesTheWireFormsOfTheReferenceParser) {
  const struct {
    const char* name;
    std::string text;
    SocketPacket packet;
  } cases[] = {
      {"connect", "0", {Type::connect, "/", {}, {}}},
      {"connect with auth", R"(0{"token":"t"})", {Type::connect, "/", {}, json{{"token", "t"}}}},
      {"connect acknowledgement", R"(0{"sid":"x"})", {Type::connect, "/", {}, json{{"sid", "x"}}}},
      {"connect to a namespace", "0/admin,", {Type::connect, "/admin", {}, {}}},
      {"disconnect", "1", {Type::disconnect, "/", {}, {}}},
      {"disconnect of a namespace", "1/admin,", {Type::disconnect, "/admin", {}, {}}},
      {"event", R"(2["hello",1])", {Type::event, "/", {}, json::array({"hello", 1})}},
      {"event without arguments", R"(2["logout"])", {Type::event, "/", {}, json::array({"logout"})}},
      {"event asking for ack 12", R"(212["login",{"a":[]}])",
       {Type::event, "/", 12, json::array({"login", json{{"a", json::array()}}})}},
      {"event of a namespace with an id", R"(2/admin,7["a"])", {Type::event, "/admin", 7, json::array({"a"})}},
      {"ack", R"(31["ok",{"id":"s"}])", {Type::ack, "/", 1, json::array({"ok", json{{"id", "s"}}})}},
      {"ack 0, empty", "30[]", {Type::ack, "/", 0, json::array()}},
      {"connect error object", R"(4{"message":"Not authorized"})",
       {Type::connectError, "/", {}, json{{"message", "Not authorized"}}}},
      {"connect error text", R"(4"Invalid namespace")", {Type::connectError, "/", {}, json("Invalid namespace")}},
      {"UTF-8 text", R"(2["text",{"message":"你好"}])",
       {Type::event, "/", {}, json::array({"text", json{{"message", "你好"}}})}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = decodeSocketPacket(c.text);
    ASSERT_TRUE(decoded.hasValue()) << decoded.error().message;
    EXPECT_EQ(*decoded, c.packet);
    // Encode leaves out the default namespace and writes the ',' after any other, so both
    // "0/admin," and "0" come back exactly.
    EXPECT_EQ(encode(*decoded), c.text);
  }
}

// Digits right after the type are read as an ack id on every type, so "41" is a connect error
// carrying id 1 and is refused as badAckId, like an id on a connect or an id too large to hold.
// Types 5 and 6 are refused as unsupportedBinary. Nesting over 64 levels is badJson: the last row
// has the outer list plus 64 more.
TEST(SocketPacket, RefusesMalformedPacketsWithAnErrorValue) {
  const struct {
    const char* name;
    std::string text;
    Kind kind;
  } cases[] = {
      {"empty", "", Kind::empty},
      {"type 7", R"(7["a"])", Kind::unknownType},
      {"no type", R"(["a"])", Kind::unknownType},
      {"binary event", R"(51-["a",{"_placeholder":true,"num":0}])", Kind::unsupportedBinary},
      {"binary ack", R"(61-0[{"_placeholder":true,"num":0}])", Kind::unsupportedBinary},
      {"reserved name connect", R"(2["connect"])", Kind::reservedEvent},
      {"reserved name disconnect", R"(2["disconnect",1])", Kind::reservedEvent},
      {"reserved name connect_error", R"(2["connect_error"])", Kind::reservedEvent},
      {"reserved name newListener", R"(2["newListener"])", Kind::reservedEvent},
      {"event without payload", "2", Kind::invalidPayload},
      {"event not a list", R"(2{"a":1})", Kind::invalidPayload},
      {"event empty list", "2[]", Kind::invalidPayload},
      {"event name a number", "2[1]", Kind::invalidPayload},
      {"event name null", "2[null]", Kind::invalidPayload},
      {"ack not a list", R"(31{"a":1})", Kind::invalidPayload},
      {"ack without id", R"(3["ok"])", Kind::badAckId},
      {"ack without payload", "31", Kind::invalidPayload},
      {"ack id too large", R"(399999999999999999999["ok"])", Kind::badAckId},
      {"id on a connect", R"(05{"sid":"x"})", Kind::badAckId},
      {"connect with a list", "0[]", Kind::invalidPayload},
      {"connect with a text", R"(0"x")", Kind::invalidPayload},
      {"disconnect with payload", R"(1{})", Kind::invalidPayload},
      {"connect error without payload", "4", Kind::invalidPayload},
      {"connect error a number", "41", Kind::badAckId},
      {"broken JSON", R"(2["a",)", Kind::badJson},
      {"trailing garbage", R"(2["a"]x)", Kind::badJson},
      {"JSON not UTF-8", "2[\"\xff\"]", Kind::badJson},
      {"namespace swallowing the payload", R"(2/admin["a"])", Kind::invalidPayload},
      {"namespace with a control character", "2/a\x01,[\"a\"]", Kind::badNamespace},
      {"nesting 65 deep", "2[\"a\"," + std::string(64, '[') + std::string(64, ']') + "]", Kind::badJson},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = decodeSocketPacket(c.text);
    // gtest only evaluates the streamed text on failure, so encode runs only when a malformed text
    // was wrongly accepted, and shows what it became.
    ASSERT_FALSE(decoded.hasValue()) << encode(*decoded);
    EXPECT_EQ(decoded.error().kind, c.kind);
    EXPECT_FALSE(decoded.error().message.empty());
  }
  // 64 levels in all still decode.
  EXPECT_TRUE(decodeSocketPacket("2[\"a\"," + std::string(63, '[') + std::string(63, ']') + "]").hasValue());
  // Brackets inside texts do not count.
  EXPECT_TRUE(decodeSocketPacket("2[\"" + std::string(200, '[') + "\"]").hasValue());
}

// event takes the name, optional data, optional ack id and optional namespace; absent data adds no
// element, and a non-list value becomes the one argument after the name.
TEST(SocketPacket, BuildsEventsAndAcknowledgements) {
  EXPECT_EQ(encode(SocketPacket::event("logout", std::nullopt, 3)), R"(23["logout"])");
  // Id 0 is written like any other: it is a real id, not an absent one.
  EXPECT_EQ(encode(SocketPacket::event("login", json{{"token", "t"}}, 0)), R"(20["login",{"token":"t"}])");
  EXPECT_EQ(encode(SocketPacket::event("text", json("hi"), std::nullopt, "/chat")), R"(2/chat,["text","hi"])");
  EXPECT_EQ(encode(SocketPacket::ack(9, json::array({"ok"}))), R"(39["ok"])");
  // Text that is not UTF-8 is written with replacement characters rather than throwing.
  EXPECT_EQ(encode(SocketPacket::event("a", json(std::string("\xff")))), "2[\"a\",\"\xef\xbf\xbd\"]");

  // eventName is the first list element and eventArguments the rest as a list, here the object and
  // 2.
  const auto event = decodeSocketPacket(R"(2["stream",{"id":"s"},2])").value();
  EXPECT_EQ(event.eventName(), "stream");
  EXPECT_EQ(event.eventArguments(), json::array({json{{"id", "s"}}, 2}));
  // removeListener counts as reserved too, beside the names the decoder refuses above.
  EXPECT_TRUE(isReservedEventName("removeListener"));
  EXPECT_FALSE(isReservedEventName("login"));
}

}  // namespace
}  // namespace tzsdk::socketio
