#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/Expected.h"

namespace tzsdk::net {

// An absolute "https" or "wss" address, checked before anything is sent: only characters that
// may stand in a URL, a plain host (name, IPv4 or bracketed IPv6) with an optional port, no
// user information. Text from outside (a host, an id) can therefore not change where a request
// goes.
struct Url {
  std::string scheme;  // lower case: "https" or "wss"
  std::string host;    // as written, brackets of an IPv6 literal removed
  std::uint16_t port = 443;
  bool explicitPort = false;
  std::string target;  // path and query, at least "/"; the fragment is dropped

  // "host" or "host:port", as the Host header carries it.
  std::string authority() const;
  bool hostIsIpLiteral() const;

  static Expected<Url> parse(std::string_view text);
};

// Percent-encodes everything but the unreserved characters (letters, digits, "-._~"): for a
// value placed into a URL as one component.
std::string percentEncodeComponent(std::string_view text);

// The query encoding of the HTTP client: pairs sorted by key (byte order), "key=value" joined
// by "&"; keys and values escape every character but letters, digits and "-._~/?".
std::string encodeQuery(std::vector<std::pair<std::string, std::string>> pairs);
// `url` with the encoded pairs appended after "?", or after "&" when it already has a query;
// unchanged when there are no pairs.
std::string appendQuery(std::string url, std::vector<std::pair<std::string, std::string>> pairs);

}  // namespace tzsdk::net
