/*
 * Checks Url::parse, which either splits a URL into scheme, host, port, target and authority or
 * returns an error string that quotes the text it was given. It also checks the helpers that build
 * query strings: encodeQuery sorts keys and percent-escapes keys and values, appendQuery joins the
 * result to a URL with the right separator, and percentEncodeComponent escapes everything except
 * unreserved characters.
 */
#include <gtest/gtest.h>

#include "platform/net/Url.h"

namespace tzsdk::net {
namespace {

// The scheme is lowercased, and port 443 is assumed when none is given and left out of the
// authority. A missing path becomes "/", even before a query. An IPv6 host is kept without
// brackets, but the authority puts them back. The fragment is dropped from the target, and
// percent-escapes stay as written.
TEST(Url, ParsesTheAddressesTheLibrarySends) {
  const struct {
    const char* text;
    const char* scheme;
    const char* host;
    unsigned port;
    const char* target;
    const char* authority;
  } cases[] = {
      {"https://api.example.com/openapi/x", "https", "api.example.com", 443, "/openapi/x", "api.example.com"},
      {"https://127.0.0.1:8443/a?b=c", "https", "127.0.0.1", 8443, "/a?b=c", "127.0.0.1:8443"},
      {"wss://localhost:9/ws?sessionId=1&scope=public", "wss", "localhost", 9, "/ws?sessionId=1&scope=public",
       "localhost:9"},
      {"HTTPS://h", "https", "h", 443, "/", "h"},
      {"https://h?x=1", "https", "h", 443, "/?x=1", "h"},
      {"https://[::1]:444/p#frag", "https", "::1", 444, "/p", "[::1]:444"},
      {"https://h/%E4%BD%A0", "https", "h", 443, "/%E4%BD%A0", "h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto url = Url::parse(c.text);
    // A failed parse stops the case here, so the fields below are never read from an empty result.
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->target, c.target);
    EXPECT_EQ(url->authority(), c.authority);
  }
}

// Each refused text gets the same message with the input quoted. The inputs cover no or wrong
// scheme, empty host, user info, spaces and quotes, port 0, ports above 65535 or with non-digits,
// broken escapes, CR LF, non-ASCII, braces, an unclosed bracket and a backslash.
TEST(Url, RefusesTextThatIsNoSafeAddress) {
  // A host or id from outside must not be able to change where a request goes or what it says.
  for (const char* text : {
           "", "api.example.com/x", "http://h/x", "ftp://h", "https://", "https:///path",
           "https://exa mple.com/x", "https://h/a b", "https://h/x?\"q\"", "https://user@h/x",
           "https://evil.com@h/x", "https://h:0/x", "https://h:65536/x", "https://h:12ab/x",
           "https://h/%zz", "https://h/%4", "https://h/\r\nX-Injected: 1", "https://h/ä",
           "https://h/{x}", "https://[::1/x", "https://h\\x/y"}) {
    SCOPED_TRACE(text);
    const auto url = Url::parse(text);
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error(), "The URL is not valid: \"" + std::string(text) + "\".");
  }
}

TEST(Url, KnowsAnIpLiteralFromAHostName) {
  EXPECT_TRUE(Url::parse("https://127.0.0.1/")->hostIsIpLiteral());
  EXPECT_TRUE(Url::parse("https://[::1]/")->hostIsIpLiteral());
  EXPECT_FALSE(Url::parse("https://localhost/")->hostIsIpLiteral());
  EXPECT_FALSE(Url::parse("https://1.2.3.4.example/")->hostIsIpLiteral());
  EXPECT_FALSE(Url::parse("https://256.1.1.1/")->hostIsIpLiteral());
}

TEST(QueryEncoding, SortsKeysAndEscapesTheReservedCharacters) {
  EXPECT_EQ(encodeQuery({{"projectId", "a b&c"}}), "projectId=a%20b%26c");
  // Keys sort bytewise, so "C" comes before "a" because uppercase letters sort below lowercase
  // ones.
  EXPECT_EQ(encodeQuery({{"b", "2"}, {"a", "1"}, {"C", "0"}}), "C=0&a=1&b=2");
  // Every one of :#[]@!$&'()*+,;= is escaped; letters, digits, -._~ / and ? stay.
  EXPECT_EQ(encodeQuery({{"k", ":#[]@!$&'()*+,;="}}),
            "k=%3A%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D");
  EXPECT_EQ(encodeQuery({{"k", "aZ09-._~/?"}}), "k=aZ09-._~/?");
  // Each UTF-8 byte is escaped on its own, so one character gives three escapes, and "%" itself
  // becomes %25.
  EXPECT_EQ(encodeQuery({{"k", "你\"%<>"}}), "k=%E4%BD%A0%22%25%3C%3E");
  // Keys are escaped as well as values, and an empty value still keeps its "=".
  EXPECT_EQ(encodeQuery({{"a b", ""}}), "a%20b=");
}

TEST(QueryEncoding, AppendsAfterTheRightSeparator) {
  // An empty parameter list leaves the URL unchanged; a URL that already has "?" gets "&" before
  // the new parameters.
  EXPECT_EQ(appendQuery("https://h/p", {}), "https://h/p");
  EXPECT_EQ(appendQuery("https://h/p", {{"x", "1"}}), "https://h/p?x=1");
  EXPECT_EQ(appendQuery("https://h/p?projectId=7", {{"x", "1"}}), "https://h/p?projectId=7&x=1");
}

TEST(PercentEncoding, KeepsOnlyUnreservedCharacters) {
  EXPECT_EQ(percentEncodeComponent("AZaz09-._~"), "AZaz09-._~");
  // Unlike encodeQuery, this helper escapes "/" and "?" too (%2F, %3F), so a value cannot change
  // the path.
  EXPECT_EQ(percentEncodeComponent("a b&c=d/e?f#g"), "a%20b%26c%3Dd%2Fe%3Ff%23g");
  EXPECT_EQ(percentEncodeComponent("会话"), "%E4%BC%9A%E8%AF%9D");
  EXPECT_EQ(percentEncodeComponent(""), "");
}

}  // namespace
}  // namespace tzsdk::net
