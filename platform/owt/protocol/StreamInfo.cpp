/*
 * Maps a stream announcement into StreamInfo: its id, type and owner, then, for each audio or
 * video track, the publication settings and the subscription capabilities. decodeStreamInfo walks
 * the tracks and hands each to readAudioTrack or readVideoTrack, which append to `info` as they
 * go. The helpers report failures as phrases, and decodeStreamInfo wraps the first one in a
 * kConferenceUnknown error naming the stream. A stream without media or without tracks decodes
 * with neither settings nor capabilities.
 */
#include "platform/owt/protocol/StreamInfo.h"

#include <cmath>
#include <limits>

#include "platform/owt/protocol/CodecNames.h"
#include "platform/owt/protocol/ConferenceErrorCode.h"
#include "platform/owt/protocol/detail/FieldReader.h"

namespace tzsdk::owt::protocol {
namespace {

using detail::FieldReader;

// A whole, non-negative count (sample rate, channels); anything else reads as "any" (0).
int countOf(std::optional<double> value) {
  // The cast truncates fractions, so 44100.7 reads as 44100. NaN, infinities, negatives and values
  // above int's maximum all read as 0.
  if (!value || !std::isfinite(*value) || *value < 0 || *value > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(*value);
}

// Failures are phrases: "\"codec\" is not a text".
using Phrase = std::string;

Expected<AudioCodecParameters, Phrase> audioFormat(const nlohmann::json& format) {
  FieldReader fields(format);
  AudioCodecParameters codec;
  // The codec is required. audioCodecNamed maps its text, and an empty text is passed when the
  // read failed, with the failure reported just below.
  codec.name = audioCodecNamed(fields.string("codec", true).value_or(""));
  codec.clockRate = countOf(fields.number("sampleRate"));
  codec.channelCount = countOf(fields.number("channelNum"));
  if (!fields.ok()) return unexpected("its audio format: " + fields.failure());
  return codec;
}

Expected<VideoCodecParameters, Phrase> videoFormat(const nlohmann::json& format) {
  FieldReader fields(format);
  VideoCodecParameters codec;
  codec.name = videoCodecNamed(fields.string("codec", true).value_or(""));
  codec.profile = fields.string("profile").value_or("");
  if (!fields.ok()) return unexpected("its video format: " + fields.failure());
  return codec;
}

Expected<ui::Size, Phrase> resolutionOf(const nlohmann::json& resolution) {
  FieldReader fields(resolution);
  // Both are required, so once the reader is ok both optionals hold values before they are
  // dereferenced.
  const auto width = fields.number("width", true);
  const auto height = fields.number("height", true);
  if (!fields.ok()) return unexpected("a resolution: " + fields.failure());
  return ui::Size{*width, *height};
}

// The formats of "optional", each through `read`.
template <typename Codec, typename Read>
std::optional<Phrase> readOptionalFormats(FieldReader& optional, std::vector<Codec>& into, Read read) {
  // A missing "format" is not a failure and adds nothing. A present one must be a list whose
  // entries all decode; the first bad entry stops the loop, and entries before it stay appended.
  const auto* formats = optional.array("format");
  if (!optional.ok()) return "its optional formats: " + optional.failure();
  if (!formats) return std::nullopt;
  for (const auto& format : *formats) {
    auto codec = read(format);
    if (!codec) return codec.error();
    into.push_back(std::move(*codec));
  }
  return std::nullopt;
}

std::optional<Phrase> readAudioTrack(FieldReader& track, StreamInfo& info) {
  AudioPublicationSettings setting;
  if (const auto* format = track.object("format")) {
    auto codec = audioFormat(*format);
    if (!codec) return codec.error();
    setting.codec = *codec;
  }
  // Read before the check below, so a non-object "optional" fails the track too.
  const auto* optional = track.object("optional");
  if (!track.ok()) return "an audio track: " + track.failure();
  // One setting is appended per audio track, even when the track has no "format" and its codec
  // stays default.
  info.settings.audio.push_back(setting);
  if (!optional) return std::nullopt;
  FieldReader optionalFields(*optional);
  return readOptionalFormats(optionalFields, info.capabilities.audio.codecs, audioFormat);
}

std::optional<Phrase> readVideoTrack(FieldReader& track, StreamInfo& info) {
  VideoPublicationSettings setting;
  if (const auto* format = track.object("format")) {
    auto codec = videoFormat(*format);
    if (!codec) return codec.error();
    setting.codec = *codec;
  }
  if (const auto* parameters = track.object("parameters")) {
    FieldReader fields(*parameters);
    if (const auto* resolution = fields.object("resolution")) {
      auto size = resolutionOf(*resolution);
      if (!size) return size.error();
      setting.resolution = *size;
    }
    // A missing frame rate reads as 0.
    setting.frameRate = fields.number("framerate").value_or(0);
    if (!fields.ok()) return "its video parameters: " + fields.failure();
  }
  const auto* optional = track.object("optional");
  if (!track.ok()) return "a video track: " + track.failure();
  info.settings.video.push_back(setting);
  if (!optional) return std::nullopt;
  FieldReader optionalFields(*optional);
  // A failure in the formats returns before any resolution is read.
  if (auto failure = readOptionalFormats(optionalFields, info.capabilities.video.codecs, videoFormat)) return failure;
  if (const auto* parameters = optionalFields.object("parameters")) {
    FieldReader fields(*parameters);
    if (const auto* resolutions = fields.array("resolution")) {
      for (const auto& resolution : *resolutions) {
        auto size = resolutionOf(resolution);
        if (!size) return size.error();
        info.capabilities.video.resolutions.push_back(*size);
      }
    }
    if (!fields.ok()) return "its optional parameters: " + fields.failure();
  }
  // Catches a non-object "parameters" inside "optional", which object() records on optionalFields.
  if (!optionalFields.ok()) return "its optional parameters: " + optionalFields.failure();
  return std::nullopt;
}

}  // namespace

Expected<StreamInfo, ConferenceError> decodeStreamInfo(const nlohmann::json& stream) {
  // With id "s1" and why "its media: ...", the message reads: The stream "s1" is not understood:
  // its media: .... An empty id writes "A stream" instead.
  const auto failed = [](const std::string& id, const Phrase& why) {
    return unexpected(ConferenceError{
        kConferenceUnknown, (id.empty() ? std::string("A stream") : "The stream \"" + id + "\"") +
                                " is not understood: " + why + "."});
  };
  FieldReader fields(stream);
  StreamInfo info;
  info.id = fields.string("id", true).value_or("");
  info.type = fields.string("type").value_or("");
  const auto* media = fields.object("media");
  const auto* owner = fields.object("info");
  if (!fields.ok()) return failed(info.id, fields.failure());
  // An id of "" passes the required read because it is a string, so it is rejected here.
  if (info.id.empty()) return failed(info.id, "its id is empty");
  if (owner) {
    FieldReader ownerFields(*owner);
    info.owner = ownerFields.string("owner").value_or("");
    if (!ownerFields.ok()) return failed(info.id, "its info: " + ownerFields.failure());
  }
  if (!media) return info;
  FieldReader mediaFields(*media);
  const auto* tracks = mediaFields.array("tracks");
  if (!mediaFields.ok()) return failed(info.id, "its media: " + mediaFields.failure());
  if (!tracks) return info;
  for (const auto& track : *tracks) {
    FieldReader trackFields(track);
    // The type is required, so once the reader is ok it holds a value. Tracks of other types set
    // no failure and are skipped.
    const auto type = trackFields.string("type", true);
    if (!trackFields.ok()) return failed(info.id, "a track: " + trackFields.failure());
    std::optional<Phrase> failure;
    if (*type == "audio") {
      failure = readAudioTrack(trackFields, info);
    } else if (*type == "video") {
      failure = readVideoTrack(trackFields, info);
    }
    if (failure) return failed(info.id, *failure);
  }
  return info;
}

// Builds the RemoteStream from the decoded id, capabilities and settings; owner and type are not
// passed to it.
std::shared_ptr<RemoteStream> makeRemoteStream(const StreamInfo& info) {
  return std::make_shared<RemoteStream>(info.id, info.capabilities, info.settings);
}

}  // namespace tzsdk::owt::protocol
