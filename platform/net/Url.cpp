/*
 * Parses absolute "https" and "wss" addresses into scheme, host, port and target, and builds
 * percent-encoded query strings. Url::parse splits off the scheme at "://", checks and drops the
 * fragment, and cuts the authority at the first "/" or "?". It then splits the authority into host
 * and port, bracketed IPv6 or plain, and checks each piece with the character-class helpers. Any
 * rejected piece gives the same error, which quotes the whole text. On the encoding side,
 * appendEscaped writes bytes as upper-case "%XX"; encodeQuery sorts the pairs, and appendQuery
 * places its output before any fragment.
 */
#include "platform/net/Url.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace tzsdk::net {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) {
  return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
  return c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' ||
         c == '+' || c == ',' || c == ';' || c == '=';
}
// Characters allowed in a path or query: pchar plus "/" and "?".
bool isPathOrQueryChar(char c) {
  return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/' || c == '?';
}

constexpr std::array<char, 16> kHexDigits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                             '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

// The cast to unsigned char keeps the shift from sign-extending: a space (0x20) becomes "%20" and
// the byte 0xE9 becomes "%E9".
void appendEscaped(std::string& out, unsigned char c) {
  out += '%';
  out += kHexDigits[c >> 4];
  out += kHexDigits[c & 0x0F];
}

// Every "%" must introduce two hex digits; every other character must be allowed.
bool validComponent(std::string_view text, bool (*allowed)(char)) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Rejects a "%" followed by fewer than two characters. For example, in "ab%4" (size 4) at i
      // = 2, 2 + 2 >= 4.
      if (i + 2 >= text.size()) return false;
      if (!isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
      // Skips the two hex digits so they are not checked against `allowed`.
      i += 2;
    } else if (!allowed(c)) {
      return false;
    }
  }
  return true;
}

bool validHostName(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  return std::all_of(host.begin(), host.end(),
                     [](char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_'; });
}

bool validIpv6Literal(std::string_view host) {
  // Only the character set and a length of at least two are checked, so "::" passes.
  if (host.size() < 2) return false;
  return std::all_of(host.begin(), host.end(),
                     [](char c) { return isHex(c) || c == ':' || c == '.'; });
}

bool isIpv4(std::string_view host) {
  int parts = 0;
  std::size_t start = 0;
  // Splits the text on dots. Each part must be 1 to 3 digits and at most 255, and there must be
  // exactly four parts. "1.2.3.4." fails because the empty last part is rejected, and "1.2.3"
  // fails because it has only three parts.
  while (start <= host.size()) {
    const auto dot = host.find('.', start);
    const auto part = host.substr(start, dot == std::string_view::npos ? host.npos : dot - start);
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), isDigit)) {
      return false;
    }
    // With at most three digits, stoi cannot overflow here.
    if (std::stoi(std::string(part)) > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

// Unlike percentEncodeComponent, "/" and "?" stay unescaped in query keys and values.
bool queryKeeps(char c) { return isUnreserved(c) || c == '/' || c == '?'; }

std::string escapeQueryPart(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (queryKeeps(c)) {
      out += c;
    } else {
      appendEscaped(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

}  // namespace

std::string Url::authority() const {
  std::string out;
  // Only an IPv6 literal can hold ":", because parse rejects colons in names, so its brackets are
  // restored.
  if (host.find(':') != std::string::npos) {
    out.append("[").append(host).append("]");
  } else {
    out.append(host);
  }
  if (explicitPort) out.append(":").append(std::to_string(port));
  return out;
}

bool Url::hostIsIpLiteral() const { return host.find(':') != std::string::npos || isIpv4(host); }

Expected<Url> Url::parse(std::string_view text) {
  const auto fail = [&] { return unexpected("The URL is not valid: \"" + std::string(text) + "\"."); };
  const auto schemeEnd = text.find("://");
  // A scheme end at 0 rejects "://host", which has no scheme.
  if (schemeEnd == std::string_view::npos || schemeEnd == 0) return fail();
  Url url;
  url.scheme = lower(text.substr(0, schemeEnd));
  if (url.scheme != "https" && url.scheme != "wss") return fail();

  std::string_view rest = text.substr(schemeEnd + 3);
  // The fragment is checked before it is dropped, and it is cut off before the authority is
  // searched.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    if (!validComponent(rest.substr(hash + 1), isPathOrQueryChar)) return fail();
    rest = rest.substr(0, hash);
  }
  const auto pathStart = rest.find_first_of("/?");
  const std::string_view authority = rest.substr(0, pathStart);
  std::string_view target = pathStart == std::string_view::npos ? "" : rest.substr(pathStart);

  std::string_view hostPart = authority;
  std::string_view portPart;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return fail();
    // With "[::1]:443", close is 4, so hostPart is "::1" and `after` is ":443".
    hostPart = authority.substr(1, close - 1);
    const auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return fail();
      portPart = after.substr(1);
      url.explicitPort = true;
    }
    if (!validIpv6Literal(hostPart)) return fail();
  } else {
    // The first colon splits host and port, so "h:1:2" fails when from_chars stops before the end
    // of "1:2".
    const auto colon = authority.find(':');
    if (colon != std::string_view::npos) {
      hostPart = authority.substr(0, colon);
      portPart = authority.substr(colon + 1);
      url.explicitPort = true;
    }
    if (!validHostName(hostPart)) return fail();
  }
  if (url.explicitPort) {
    unsigned value = 0;
    const auto* end = portPart.data() + portPart.size();
    const auto [ptr, ec] = std::from_chars(portPart.data(), end, value);
    // This rejects "h:" (empty port), a sign or other trailing text, 0, and values over 65535.
    if (portPart.empty() || ec != std::errc() || ptr != end || value == 0 || value > 65535) {
      return fail();
    }
    url.port = static_cast<std::uint16_t>(value);
  }
  url.host = std::string(hostPart);

  if (!validComponent(target, isPathOrQueryChar)) return fail();
  url.target = target;
  // Normalizes the target: an empty target becomes "/" and "?q" becomes "/?q".
  if (url.target.empty() || url.target.front() == '?') url.target.insert(url.target.begin(), '/');
  return url;
}

std::string percentEncodeComponent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (isUnreserved(c)) {
      out += c;
    } else {
      appendEscaped(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

std::string encodeQuery(std::vector<std::pair<std::string, std::string>> pairs) {
  // The stable sort keeps duplicate keys in their given order, so (b,1),(a,2),(b,0) becomes
  // "a=2&b=1&b=0".
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (!out.empty()) out += '&';
    out += escapeQueryPart(key);
    out += '=';
    out += escapeQueryPart(value);
  }
  return out;
}

std::string appendQuery(std::string url, std::vector<std::pair<std::string, std::string>> pairs) {
  if (pairs.empty()) return url;
  // The fragment is taken off first, so a "?" inside it does not count as an existing query.
  const auto hash = url.find('#');
  std::string fragment;
  if (hash != std::string::npos) {
    fragment = url.substr(hash);
    url.erase(hash);
  }
  url += url.find('?') == std::string::npos ? '?' : '&';
  url += encodeQuery(std::move(pairs));
  return url + fragment;
}

}  // namespace tzsdk::net
