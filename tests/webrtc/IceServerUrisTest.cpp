// The configuration's ICE server entry in the forms webrtcbin takes.
#include <gtest/gtest.h>

#include "platform/webrtc/detail/IceServerUris.h"

namespace tzsdk {
namespace {

using webrtc::detail::IceServerUris;
using webrtc::detail::iceServerUris;
using webrtc::detail::percentEncoded;

TEST(IceServerUris, TurnOverTcpAsTheConferenceBackEndWritesIt) {
  const auto uris =
      iceServerUris({owt::IceServer({"turn:turn.example.com?transport=tcp"}, "user", "secret")});
  ASSERT_TRUE(uris) << uris.error().description();
  EXPECT_EQ(*uris, (IceServerUris{"", {"turn://user:secret@turn.example.com:3478?transport=tcp"}}));
}

TEST(IceServerUris, MapsEveryFormItAccepts) {
  const struct {
    const char* name;
    std::vector<owt::IceServer> servers;
    IceServerUris expected;
  } cases[] = {
      {"none", {}, {}},
      {"turn with port and udp",
       {owt::IceServer({"turn:192.0.2.1:3479?transport=udp"}, "u", "p")},
       {"", {"turn://u:p@192.0.2.1:3479?transport=udp"}}},
      {"turn without transport",
       {owt::IceServer({"turn:relay.example"}, "u", "p")},
       {"", {"turn://u:p@relay.example:3478"}}},
      {"turns takes 5349",
       {owt::IceServer({"turns:relay.example"}, "u", "p")},
       {"", {"turns://u:p@relay.example:5349"}}},
      {"stun",
       {owt::IceServer({"stun:stun.example:19302"}, "", "")},
       {"stun://stun.example:19302", {}}},
      {"ipv6",
       {owt::IceServer({"turn:[2001:db8::1]:3478"}, "u", "p")},
       {"", {"turn://u:p@[2001:db8::1]:3478"}}},
      {"user and credential escaped",
       {owt::IceServer({"turn:relay.example"}, "a:b@c", "p/w d%")},
       {"", {"turn://a%3Ab%40c:p%2Fw%20d%25@relay.example:3478"}}},
      {"several urls",
       {owt::IceServer({"stun:s.example", "turn:t.example?transport=tcp"}, "u", "p")},
       {"stun://s.example:3478", {"turn://u:p@t.example:3478?transport=tcp"}}},
  };
  for (const auto& c : cases) {
    const auto uris = iceServerUris(c.servers);
    ASSERT_TRUE(uris) << c.name << ": " << uris.error().description();
    EXPECT_EQ(*uris, c.expected) << c.name;
  }
}

TEST(IceServerUris, RefusesWhatWebRtcBinCannotUse) {
  const struct {
    const char* name;
    owt::IceServer server;
  } cases[] = {
      {"other scheme", owt::IceServer({"http://relay.example"}, "u", "p")},
      {"no scheme", owt::IceServer({"relay.example"}, "u", "p")},
      {"empty host", owt::IceServer({"turn:?transport=tcp"}, "u", "p")},
      {"empty port", owt::IceServer({"turn:relay.example:"}, "u", "p")},
      {"port not a number", owt::IceServer({"turn:relay.example:http"}, "u", "p")},
      {"port out of range", owt::IceServer({"turn:relay.example:70000"}, "u", "p")},
      {"unknown transport", owt::IceServer({"turn:relay.example?transport=sctp"}, "u", "p")},
      {"unknown query", owt::IceServer({"turn:relay.example?ttl=5"}, "u", "p")},
      {"turn without user", owt::IceServer({"turn:relay.example"}, "", "p")},
      {"turn without credential", owt::IceServer({"turn:relay.example"}, "u", "")},
      {"stun over tls", owt::IceServer({"stuns:relay.example"}, "", "")},
      {"unclosed ipv6", owt::IceServer({"turn:[2001:db8::1"}, "u", "p")},
  };
  for (const auto& c : cases) {
    const auto uris = iceServerUris({c.server});
    ASSERT_FALSE(uris) << c.name;
    EXPECT_EQ(uris.error().kind, webrtc::RtcError::Kind::invalidArgument) << c.name;
    EXPECT_NE(uris.error().message.find(c.server.urlStrings.front()), std::string::npos) << c.name;
  }
  const auto twoStun =
      iceServerUris({owt::IceServer({"stun:a.example", "stun:b.example"}, "", "")});
  EXPECT_FALSE(twoStun) << "webrtcbin takes one STUN server";
}

TEST(IceServerUris, PercentEncodingKeepsOnlyUnreservedCharacters) {
  EXPECT_EQ(percentEncoded("Az09-._~"), "Az09-._~");
  EXPECT_EQ(percentEncoded(":/?#[]@!$&'()*+,;= %"),
            "%3A%2F%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D%20%25");
  EXPECT_EQ(percentEncoded("\xC3\xA9"), "%C3%A9");
}

}  // namespace
}  // namespace tzsdk
