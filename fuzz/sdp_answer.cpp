// Reading a remote description and checking it against an offer, as the receiving role does
// with whatever the signalling hands it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/webrtc/SdpSummary.h"
#include "platform/webrtc/detail/RejectedSections.h"

namespace {

// Writes the message to stderr and aborts, so the fuzzing engine stores the input as a crash with
// this text.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// The fixed offer every answer is checked against: two sections in one BUNDLE group, the video one
// with port 0 and bundle-only.
constexpr std::string_view kOffer =
    "v=0\r\n"
    "a=group:BUNDLE audio0 video1\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111 0\r\n"
    "a=mid:audio0\r\n"
    "a=recvonly\r\n"
    "a=rtpmap:111 OPUS/48000/2\r\n"
    "a=rtpmap:0 PCMU/8000\r\n"
    "m=video 0 UDP/TLS/RTP/SAVPF 96\r\n"
    "a=mid:video1\r\n"
    "a=bundle-only\r\n"
    "a=rtpmap:96 H264/90000\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tzsdk::webrtc;
  // Read once, on the first input, and reused by every later run.
  static const SdpSummary offer = readSdp(kOffer).value();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto answer = readSdp(text);
  if (!answer) {
    // Malformed text may only be refused as invalidSdp; any other kind of error counts as a crash.
    if (answer.error().kind != RtcError::Kind::invalidSdp) fail("a parse failure of another kind");
    return 0;
  }
  for (std::size_t i = 0; i < answer->media.size(); ++i) {
    const auto& media = answer->media[i];
    // Every parsed port must fit the 16-bit range 0 to 65535.
    if (media.port < 0 || media.port > 65535) fail("a port out of range");
    // A non-empty mid must be found at this index or an earlier one, so a duplicate mid that
    // resolves to its first section still passes.
    const int found = answer->indexOfMid(media.mid);
    if (!media.mid.empty() && (found < 0 || static_cast<std::size_t>(found) > i))
      fail("a mid not found");
    (void)answer->fingerprintOf(i);
  }
  const auto fits = checkAnswerFits(offer, *answer);
  // A refusal must always carry a message.
  if (!fits && fits.error().message.empty()) fail("a refusal without a reason");
  // What webrtcbin is handed: the same m-lines, each still reading as it did.
  const auto completed = readSdp(detail::withTransportOnRejectedSections(text));
  // Giving the refused sections a transport must leave text that still reads.
  if (!completed) fail("a description that no longer reads once its refused sections are completed");
  if (completed->media.size() != answer->media.size()) fail("m-lines added or lost");
  for (std::size_t i = 0; i < answer->media.size(); ++i) {
    // Each m-line keeps its index, port and mid, so a section refused in the answer still lines up
    // with the offer.
    if (completed->media[i].port != answer->media[i].port || completed->media[i].mid != answer->media[i].mid)
      fail("an m-line changed");
  }
  return 0;
}
