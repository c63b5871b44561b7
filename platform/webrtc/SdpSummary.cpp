/*
 * Reads the text of a session description into an SdpSummary, and checks whether one description
 * may answer another. readSdp splits the text into lines and turns each m-line into an SdpMedia
 * entry. Each a= line goes to the session when it comes before the first m-line, and to the most
 * recent m-line otherwise. An a=rtpmap or a=fmtp line fills in a codec only when the m-line
 * already listed its payload type. checkAnswerFits compares two summaries m-line by m-line and
 * uses fingerprintOf for the session-level fallback.
 */
#include "platform/webrtc/SdpSummary.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace tzsdk::webrtc {
namespace {

RtcError invalid(std::string message) { return {RtcError::Kind::invalidSdp, std::move(message)}; }
RtcError incompatible(std::string message) {
  return {RtcError::Kind::incompatibleAnswer, std::move(message)};
}

// Splits on '\n' and drops one trailing '\r', so CRLF and LF text read alike. Empty lines at the
// end are removed, but empty lines in the middle are kept, and readSdp then rejects them. For
// example, "v=0\r\n\r\n" gives only ["v=0"].
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// Splits on single spaces and skips runs of them, so "a  b" gives two words. Tabs are not
// separators.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto start = text.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    const auto end = std::min(text.find(' ', start), text.size());
    out.push_back(text.substr(start, end - start));
    at = end;
  }
  return out;
}

// The whole text must be a decimal int within [low, high]. For example, "12x" fails because
// parsing stops before the end, "" fails with an error, and number("65536", 0, 65535) is none.
std::optional<int> number(std::string_view text, int low, int high) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// The lengths must match before any byte is compared, so "opus" never equals "opus2".
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Payload types with a name of their own (RFC 3551), for m-lines without a=rtpmap.
SdpCodec staticCodec(int payloadType) {
  // Any other payload type gets no name and clock rate 0. An a=rtpmap line names it later; without
  // one, it stays a bare "payload type N" in error messages.
  switch (payloadType) {
    case 0: return {0, "PCMU", 8000, 1, {}};
    case 8: return {8, "PCMA", 8000, 1, {}};
    case 9: return {9, "G722", 8000, 1, {}};
    default: return {payloadType, {}, 0, 0, {}};
  }
}

// The fields are kind, port (written as "port" or "port/count"), protocol, then formats. Formats
// are read as payload types from 0 to 127 only when the protocol contains "RTP". For example, a
// "UDP/DTLS/SCTP webrtc-datachannel" line yields a media entry with no codecs.
Expected<SdpMedia, RtcError> readMediaLine(std::string_view value) {
  const auto fields = words(value);
  if (fields.size() < 3)
    return unexpected(invalid("m-line \"" + std::string(value) + "\" is incomplete"));
  SdpMedia media;
  media.kind = fields[0];
  // For "9/2", only "9" is read as the port.
  const auto portText = fields[1].substr(0, fields[1].find('/'));
  const auto port = number(portText, 0, 65535);
  if (!port) return unexpected(invalid("m-line \"" + std::string(value) + "\" has no valid port"));
  media.port = *port;
  media.protocol = fields[2];
  const bool rtp = media.protocol.find("RTP") != std::string::npos;
  for (std::size_t i = 3; i < fields.size(); ++i) {
    if (!rtp) continue;  // formats of other protocols are not payload types
    const auto type = number(fields[i], 0, 127);
    if (!type) {
      return unexpected(invalid("m-line \"" + std::string(value) + "\" lists payload type \"" +
                                std::string(fields[i]) + "\""));
    }
    media.codecs.push_back(staticCodec(*type));
  }
  return media;
}

// Returns the first codec with that payload type, or null. The pointer points into media.codecs,
// so it is valid only until that vector changes.
SdpCodec* codecOf(SdpMedia& media, int payloadType) {
  const auto found = std::find_if(media.codecs.begin(), media.codecs.end(),
                                  [&](const SdpCodec& c) { return c.payloadType == payloadType; });
  return found == media.codecs.end() ? nullptr : &*found;
}

// "96 H264/90000" or "111 opus/48000/2".
std::optional<RtcError> readRtpmap(SdpMedia& media, std::string_view value) {
  const auto space = value.find(' ');
  const auto type = number(value.substr(0, space), 0, 127);
  // With no space, substr(0, npos) is the whole value, so "96" alone parses as a type; the space
  // check is what rejects it.
  if (!type || space == std::string_view::npos) {
    return invalid("a=rtpmap:" + std::string(value) + " does not parse");
  }
  const auto spec = value.substr(space + 1);
  const auto slash = spec.find('/');
  // A slash at position 0 means the encoding name is empty.
  if (slash == std::string_view::npos || slash == 0) {
    return invalid("a=rtpmap:" + std::string(value) + " has no clock rate");
  }
  const auto rest = spec.substr(slash + 1);
  const auto second = rest.find('/');
  const auto clock = number(rest.substr(0, second), 1, 10'000'000);
  const auto channels = second == std::string_view::npos ? std::optional<int>(0)
                                                         : number(rest.substr(second + 1), 1, 255);
  if (!clock || !channels) return invalid("a=rtpmap:" + std::string(value) + " does not parse");
  if (SdpCodec* codec = codecOf(media, *type)) {
    codec->encodingName = spec.substr(0, slash);
    codec->clockRate = *clock;
    codec->channels = *channels;
  }
  return std::nullopt;
}

// An fmtp line with no parameters sets fmtp to empty. A later fmtp line for the same type
// overwrites the earlier one, and a type the m-line does not list is ignored.
std::optional<RtcError> readFmtp(SdpMedia& media, std::string_view value) {
  const auto space = value.find(' ');
  const auto type = number(value.substr(0, space), 0, 127);
  if (!type) return invalid("a=fmtp:" + std::string(value) + " does not parse");
  if (SdpCodec* codec = codecOf(media, *type)) {
    codec->fmtp =
        space == std::string_view::npos ? std::string() : std::string(value.substr(space + 1));
  }
  return std::nullopt;
}

// Gives "H264 (payload type 96)", or "payload type 96" when the codec has no name.
std::string describe(const SdpCodec& codec) {
  return codec.encodingName.empty()
             ? "payload type " + std::to_string(codec.payloadType)
             : codec.encodingName + " (payload type " + std::to_string(codec.payloadType) + ")";
}

}  // namespace

// An out-of-range index falls back to the session fingerprint instead of failing.
const std::string& SdpSummary::fingerprintOf(std::size_t index) const {
  if (index < media.size() && !media[index].fingerprint.empty()) return media[index].fingerprint;
  return fingerprint;
}

// An empty mid never matches, so m-lines without a=mid cannot be found. When mids repeat, the
// first m-line with that mid wins.
int SdpSummary::indexOfMid(std::string_view mid) const {
  for (std::size_t i = 0; i < media.size(); ++i) {
    if (!mid.empty() && media[i].mid == mid) return static_cast<int>(i);
  }
  return -1;
}

Expected<SdpSummary, RtcError> readSdp(std::string_view text) {
  const auto all = lines(text);
  if (all.empty() || all.front() != "v=0") {
    return unexpected(invalid("a session description starts with \"v=0\""));
  }
  SdpSummary summary;
  for (const auto line : all) {
    // Only lowercase letters are accepted as the type. The error message quotes at most the first
    // 40 characters of the line.
    if (line.size() < 2 || line[1] != '=' || line[0] < 'a' || line[0] > 'z') {
      return unexpected(invalid("line \"" + std::string(line.substr(0, 40)) +
                                "\" is not of the form <letter>=<value>"));
    }
    const auto value = line.substr(2);
    if (line[0] == 'm') {
      auto media = readMediaLine(value);
      if (!media) return unexpected(media.error());
      summary.media.push_back(std::move(media).value());
      continue;
    }
    // Lines such as o=, s=, c= and t= pass the form check and are then skipped, since only m= and
    // a= lines are read.
    if (line[0] != 'a') continue;
    const auto colon = value.find(':');
    const auto name = value.substr(0, colon);
    const auto argument =
        colon == std::string_view::npos ? std::string_view() : value.substr(colon + 1);
    // Attributes before the first m-line are session level; each later attribute belongs to the
    // last m-line read.
    SdpMedia* media = summary.media.empty() ? nullptr : &summary.media.back();
    if (!media) {
      // For example, "a=group:BUNDLE 0 1" sets bundle to ["0", "1"]. Any other session attribute
      // is ignored.
      if (name == "group" && argument.substr(0, 7) == "BUNDLE ") {
        for (const auto mid : words(argument.substr(7))) summary.bundle.emplace_back(mid);
      } else if (name == "fingerprint") {
        summary.fingerprint = argument;
      } else if (name == "end-of-candidates") {
        summary.endOfCandidates = true;
      }
      continue;
    }
    std::optional<RtcError> failure;
    if (name == "mid") {
      // When an attribute repeats in one m-line, the last value wins, except for candidates, which
      // accumulate.
      media->mid = argument;
    } else if (name == "sendrecv" || name == "sendonly" || name == "recvonly" ||
               name == "inactive") {
      media->direction = name;
    } else if (name == "bundle-only") {
      media->bundleOnly = true;
    } else if (name == "end-of-candidates") {
      media->endOfCandidates = true;
    } else if (name == "candidate") {
      // The "candidate:" prefix is put back, so each entry holds the full attribute value.
      media->candidates.push_back("candidate:" + std::string(argument));
    } else if (name == "fingerprint") {
      media->fingerprint = argument;
    } else if (name == "rtpmap") {
      failure = readRtpmap(*media, argument);
    } else if (name == "fmtp") {
      failure = readFmtp(*media, argument);
    }
    // Only rtpmap and fmtp can fail; unknown attributes are ignored.
    if (failure) return unexpected(std::move(*failure));
  }
  return summary;
}

Expected<std::monostate, RtcError> checkAnswerFits(const SdpSummary& offer,
                                                   const SdpSummary& answer) {
  // The m-lines pair up by position, so the counts must be equal.
  if (answer.media.size() != offer.media.size()) {
    return unexpected(incompatible("the answer has " + std::to_string(answer.media.size()) +
                                   " m-lines, the offer " + std::to_string(offer.media.size())));
  }
  for (std::size_t i = 0; i < offer.media.size(); ++i) {
    const SdpMedia& asked = offer.media[i];
    const SdpMedia& given = answer.media[i];
    const std::string where = "m-line " + std::to_string(i) + " (" + asked.kind + ")";
    if (given.kind != asked.kind) {
      return unexpected(incompatible(where + " is answered with " + given.kind));
    }
    // A rejected m-line is not checked for codecs or a fingerprint.
    if (given.rejected()) continue;
    if (given.codecs.empty()) return unexpected(incompatible(where + " is answered with no codec"));
    for (const SdpCodec& codec : given.codecs) {
      // Channels and fmtp are not compared, and the clock rate is compared only when the answer
      // gives one. For example, an answered "111 OPUS/48000/2" fits an offered "111 opus/48000/2",
      // but 111 opus at clock 44100 does not fit. An answered bare "0" gets PCMU/8000 from
      // staticCodec and so fits an offered 0.
      const bool offered =
          std::any_of(asked.codecs.begin(), asked.codecs.end(), [&](const SdpCodec& o) {
            return o.payloadType == codec.payloadType &&
                   equalsIgnoringCase(o.encodingName, codec.encodingName) &&
                   (codec.clockRate == 0 || o.clockRate == codec.clockRate);
          });
      if (!offered) {
        return unexpected(incompatible(where + " is answered with " + describe(codec) +
                                       ", which the offer did not offer"));
      }
    }
    // The fingerprint can come from the m-line or from the session. A missing fingerprint is
    // reported as invalidSdp, not incompatibleAnswer.
    if (answer.fingerprintOf(i).empty()) {
      return unexpected(invalid(where + " of the answer has no DTLS fingerprint"));
    }
  }
  return std::monostate{};
}

}  // namespace tzsdk::webrtc
