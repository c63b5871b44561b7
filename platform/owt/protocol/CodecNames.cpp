/*
 * Maps codec enums to and from their protocol names through one fixed table per kind, so each name
 * that is read back writes out the same way.
 */
#include "platform/owt/protocol/CodecNames.h"

#include <array>
#include <utility>

namespace tzsdk::owt::protocol {
namespace {

// Both directions search this array, so a codec absent here reads and writes as unknown.
constexpr std::array<std::pair<AudioCodec, std::string_view>, 4> kAudio = {{
    {AudioCodec::pcmu, "pcmu"},
    {AudioCodec::pcma, "pcma"},
    {AudioCodec::opus, "opus"},
    {AudioCodec::g722, "g722"},
}};

constexpr std::array<std::pair<VideoCodec, std::string_view>, 4> kVideo = {{
    {VideoCodec::vp8, "vp8"},
    {VideoCodec::vp9, "vp9"},
    {VideoCodec::h264, "h264"},
    {VideoCodec::h265, "h265"},
}};

template <typename Codec, std::size_t N>
Codec named(const std::array<std::pair<Codec, std::string_view>, N>& table, std::string_view name) {
  // A linear, case-sensitive match: "opus" gives AudioCodec::opus, while "OPUS" or "isac" gives
  // unknown.
  for (const auto& [codec, text] : table) {
    if (text == name) return codec;
  }
  return Codec::unknown;
}

template <typename Codec, std::size_t N>
std::string_view nameIn(const std::array<std::pair<Codec, std::string_view>, N>& table, Codec codec) {
  for (const auto& [entry, text] : table) {
    if (entry == codec) return text;
  }
  // unknown has no table entry, so it and any value outside the table write as "unknown".
  return "unknown";
}

}  // namespace

AudioCodec audioCodecNamed(std::string_view name) { return named(kAudio, name); }
VideoCodec videoCodecNamed(std::string_view name) { return named(kVideo, name); }
std::string_view nameOf(AudioCodec codec) { return nameIn(kAudio, codec); }
std::string_view nameOf(VideoCodec codec) { return nameIn(kVideo, codec); }

}  // namespace tzsdk::owt::protocol
