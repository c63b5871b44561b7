/*
 * Copies ICE and DTLS transport attributes into refused m-lines so a parser that expects them in
 * every m-line accepts the text. sectionsOf splits the SDP into a session block followed by one
 * block per m-line, dropping empty lines and trailing CRs. Section answers starts-with queries
 * over its lines. withTransportOnRejectedSections copies each missing attribute from the first
 * accepted m-line into every port-0 m-line, unless the session block already carries it, and
 * rebuilds the text with CRLF endings.
 */
#include "platform/webrtc/detail/RejectedSections.h"

#include <algorithm>
#include <array>
#include <vector>

namespace tzsdk::webrtc::detail {
namespace {

// The transport attributes webrtcbin looks for in every m-line.
constexpr std::array<std::string_view, 4> kTransport = {"a=ice-ufrag:", "a=ice-pwd:",
                                                        "a=fingerprint:", "a=setup:"};

struct Section {
  std::vector<std::string> lines;  // the first is the m-line (none for the session's)
  // rfind(prefix, 0) can only match at position 0, so it is a starts-with test over each line.
  bool has(std::string_view prefix) const {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
  }
  const std::string* line(std::string_view prefix) const {
    const auto found = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.rfind(prefix, 0) == 0;
    });
    return found == lines.end() ? nullptr : &*found;
  }
  // "m=<kind> <port> ...": whether the port is 0.
  bool refused() const {
    // The session block has no m-line, so it is never counted as refused.
    if (lines.empty() || lines.front().rfind("m=", 0) != 0) return false;
    const auto space = lines.front().find(' ');
    // "m=audio 0 UDP/TLS/RTP/SAVPF 111" has its first space at 7, and characters 8 and 9 are "0 ",
    // so it is refused; "m=audio 9 ..." is not.
    return space != std::string::npos && lines.front().compare(space + 1, 2, "0 ") == 0;
  }
};

std::vector<Section> sectionsOf(std::string_view sdp) {
  // Element 0 always exists, even for empty input, so front() and begin() + 1 are valid below.
  std::vector<Section> sections(1);  // the session's own lines first
  std::size_t at = 0;
  while (at < sdp.size()) {
    auto end = sdp.find('\n', at);
    if (end == std::string_view::npos) end = sdp.size();
    std::string line(sdp.substr(at, end - at));
    // Accepts both LF and CRLF endings.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    at = end + 1;
    if (line.empty()) continue;
    // Each m= line opens a new block; any line before the first m= line belongs to the session.
    if (line.rfind("m=", 0) == 0) sections.emplace_back();
    sections.back().lines.push_back(std::move(line));
  }
  return sections;
}

}  // namespace

std::string withTransportOnRejectedSections(std::string_view sdp) {
  auto sections = sectionsOf(sdp);
  // The first non-refused m-line supplies the attributes to copy.
  const auto accepted = std::find_if(sections.begin() + 1, sections.end(),
                                     [](const Section& s) { return !s.refused(); });
  // Work is needed only if some refused section lacks at least one of the four attributes and the
  // session block does not supply it either.
  const bool needed = std::any_of(sections.begin() + 1, sections.end(), [&](const Section& s) {
    return s.refused() && std::any_of(kTransport.begin(), kTransport.end(), [&](auto prefix) {
             return !s.has(prefix) && !sections.front().has(prefix);
           });
  });
  // The early return keeps the input's own line endings; only rewritten text is normalised to
  // CRLF.
  if (accepted == sections.end() || !needed) return std::string(sdp);
  for (auto& section : sections) {
    if (!section.refused()) continue;
    for (const auto prefix : kTransport) {
      // A session-level attribute already covers every m-line, so it is not repeated.
      if (section.has(prefix) || sections.front().has(prefix)) continue;
      // If the accepted section also lacks the attribute, nothing is added for that prefix.
      if (const auto* line = accepted->line(prefix)) section.lines.push_back(*line);
    }
  }
  std::string out;
  for (const auto& section : sections) {
    // Copied lines end up last in their section, after the section's own lines.
    for (const auto& line : section.lines) out += line + "\r\n";
  }
  return out;
}

}  // namespace tzsdk::webrtc::detail
