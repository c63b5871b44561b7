#include "platform/webrtc/detail/IceServerUris.h"

#include <cctype>
#include <charconv>

namespace tzsdk::webrtc::detail {
namespace {

constexpr int kStunPort = 3478;
constexpr int kTurnsPort = 5349;

RtcError invalid(std::string_view url, std::string_view why) {
  return {RtcError::Kind::invalidArgument,
          "ICE server URL \"" + std::string(url) + "\" " + std::string(why)};
}

struct ServerUrl {
  std::string scheme;  // stun, stuns, turn, turns
  std::string host;    // IPv6 literals keep their brackets
  int port = 0;
  std::string transport;
};

Expected<ServerUrl, RtcError> parse(std::string_view url) {
  ServerUrl out;
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return unexpected(invalid(url, "has no scheme"));
  out.scheme = url.substr(0, colon);
  if (out.scheme != "stun" && out.scheme != "stuns" && out.scheme != "turn" &&
      out.scheme != "turns") {
    return unexpected(invalid(url, "has a scheme other than stun:, stuns:, turn: or turns:"));
  }
  std::string_view rest = url.substr(colon + 1);
  if (rest.substr(0, 2) == "//") rest.remove_prefix(2);  // tolerated, though not RFC 7064
  const auto question = rest.find('?');
  const std::string_view query =
      question == std::string_view::npos ? "" : rest.substr(question + 1);
  std::string_view authority = rest.substr(0, question);

  std::string_view portText;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos)
      return unexpected(invalid(url, "has an unclosed IPv6 address"));
    out.host = authority.substr(0, close + 1);
    const auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return unexpected(invalid(url, "has text after its host"));
      portText = after.substr(1);
    }
  } else {
    const auto portColon = authority.find(':');
    out.host = authority.substr(0, portColon);
    if (portColon != std::string_view::npos) portText = authority.substr(portColon + 1);
  }
  if (out.host.empty() || out.host.find_first_of("/@ ") != std::string::npos) {
    return unexpected(invalid(url, "has no valid host"));
  }
  const bool tls = out.scheme == "turns" || out.scheme == "stuns";
  out.port = tls ? kTurnsPort : kStunPort;
  if (!portText.empty() || authority.find(':', out.host.size()) != std::string_view::npos) {
    int port = 0;
    const auto [end, error] =
        std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (portText.empty() || error != std::errc() || end != portText.data() + portText.size() ||
        port < 1 || port > 65535) {
      return unexpected(invalid(url, "has no valid port"));
    }
    out.port = port;
  }
  if (!query.empty()) {
    if (query == "transport=udp" || query == "transport=tcp") {
      if (out.scheme != "turn")
        return unexpected(invalid(url, "names a transport only turn: takes"));
      out.transport = query.substr(10);
    } else {
      return unexpected(invalid(url, "has a query other than transport=udp or transport=tcp"));
    }
  }
  return out;
}

}  // namespace

std::string percentEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

Expected<IceServerUris, RtcError> iceServerUris(const std::vector<owt::IceServer>& servers) {
  IceServerUris uris;
  for (const auto& server : servers) {
    for (const auto& text : server.urlStrings) {
      auto url = parse(text);
      if (!url) return unexpected(url.error());
      const std::string hostPort = url->host + ":" + std::to_string(url->port);
      if (url->scheme == "stun" || url->scheme == "stuns") {
        if (url->scheme == "stuns") {
          return unexpected(invalid(text, "asks for STUN over TLS, which webrtcbin does not do"));
        }
        if (!uris.stunServer.empty()) {
          return unexpected(invalid(text, "is a second STUN server; webrtcbin takes one"));
        }
        uris.stunServer = "stun://" + hostPort;
        continue;
      }
      if (server.username.empty() || server.credential.empty()) {
        return unexpected(invalid(text, "is a TURN server without user name or credential"));
      }
      std::string uri = url->scheme + "://" + percentEncoded(server.username) + ":" +
                        percentEncoded(server.credential) + "@" + hostPort;
      if (!url->transport.empty()) uri += "?transport=" + url->transport;
      uris.turnServers.push_back(std::move(uri));
    }
  }
  return uris;
}

}  // namespace tzsdk::webrtc::detail
