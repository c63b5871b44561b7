/*
 * Turns subscribe options into ordered lists of RTP codecs to offer, and writes those lists as
 * GStreamer caps text. Each supported codec comes from a fixed builder with its payload type and
 * fmtp parameters. receiveCodecs maps each requested codec through audioCodec or videoCodec, stops
 * at the first one it cannot handle, and drops repeats by encoding name. capsText renders each
 * RtpCodec as one application/x-rtp structure, joining them with "; ".
 */
#include "platform/webrtc/detail/RtpCodecs.h"

namespace tzsdk::webrtc::detail {
namespace {

RtpCodec opus() {
  // Opus uses dynamic payload type 111 with two channels, so capsText writes encoding-params for
  // it.
  return {"audio", "OPUS", 48000, 2, 111, {{"minptime", "10"}, {"useinbandfec", "1"}}, false};
}
// PCMU and PCMA use static payload types 0 and 8 at 8000 Hz; their channels value of 0 leaves
// encoding-params out of the caps.
RtpCodec pcmu() { return {"audio", "PCMU", 8000, 0, 0, {}, false}; }
RtpCodec pcma() { return {"audio", "PCMA", 8000, 0, 8, {}, false}; }

Expected<RtpCodec, RtcError> h264(const std::string& profile) {
  // profile_idc, constraint flags, level 5.0.
  static const struct {
    const char* name;
    const char* profileLevelId;
  } kProfiles[] = {
      {"", "42e032"}, {"CB", "42e032"}, {"B", "420032"}, {"M", "4d0032"}, {"H", "640032"},
  };
  // Names are matched exactly: "" and "CB" both give "42e032", the same value as
  // kDefaultH264ProfileLevelId. Every profile shares payload type 96, packetization mode 1 and
  // feedback, differing only in profile-level-id.
  for (const auto& known : kProfiles) {
    if (profile == known.name) {
      return RtpCodec{"video",
                      "H264",
                      90000,
                      0,
                      96,
                      {{"packetization-mode", "1"},
                       {"profile-level-id", known.profileLevelId},
                       {"level-asymmetry-allowed", "1"}},
                      true};
    }
  }
  // Any other profile text, such as "High", is rejected instead of being mapped.
  return unexpected(RtcError{RtcError::Kind::invalidArgument,
                             "H.264 profile \"" + profile + "\" cannot be offered"});
}

Expected<RtpCodec, RtcError> audioCodec(const owt::AudioCodecParameters& parameters) {
  switch (parameters.name) {
    case owt::AudioCodec::opus: return opus();
    case owt::AudioCodec::pcmu: return pcmu();
    case owt::AudioCodec::pcma: return pcma();
    // G.722 and unknown leave the switch and reach the error below.
    case owt::AudioCodec::g722:
    case owt::AudioCodec::unknown: break;
  }
  // The message carries the enum's integer value, not a name.
  return unexpected(RtcError{RtcError::Kind::invalidArgument,
                             "audio codec " + std::to_string(static_cast<int>(parameters.name)) +
                                 " cannot be received (Opus, PCMU and PCMA can)"});
}

Expected<RtpCodec, RtcError> videoCodec(const owt::VideoCodecParameters& parameters) {
  if (parameters.name == owt::VideoCodec::h264) return h264(parameters.profile);
  return unexpected(RtcError{RtcError::Kind::invalidArgument,
                             "video codec " + std::to_string(static_cast<int>(parameters.name)) +
                                 " cannot be received (H.264 can)"});
}

// A codec asked for twice is offered once, where it was first asked for.
void addOnce(std::vector<RtpCodec>& codecs, RtpCodec codec) {
  for (const auto& known : codecs) {
    // Only the encoding name is compared. Asking for H.264 "M" and then "H" offers only "4d0032".
    if (known.encodingName == codec.encodingName) return;
  }
  codecs.push_back(std::move(codec));
}

}  // namespace

Expected<ReceiveCodecs, RtcError> receiveCodecs(const owt::ConferenceSubscribeOptions& options) {
  ReceiveCodecs codecs;
  if (options.audio) {
    // An empty list takes all three in this order, and the loop below then runs zero times.
    if (options.audio->codecs.empty()) codecs.audio = {opus(), pcmu(), pcma()};
    for (const auto& parameters : options.audio->codecs) {
      auto codec = audioCodec(parameters);
      // A single unsupported codec fails the whole result, including any valid codecs of the other
      // kind.
      if (!codec) return unexpected(codec.error());
      addOnce(codecs.audio, std::move(codec).value());
    }
  }
  if (options.video) {
    // h264("") matches the first table entry, so value() holds here.
    if (options.video->codecs.empty()) codecs.video = {h264("").value()};
    for (const auto& parameters : options.video->codecs) {
      auto codec = videoCodec(parameters);
      if (!codec) return unexpected(codec.error());
      addOnce(codecs.video, std::move(codec).value());
    }
  }
  return codecs;
}

std::string capsText(const std::vector<RtpCodec>& codecs) {
  std::string text;
  for (const auto& codec : codecs) {
    if (!text.empty()) text += "; ";
    // PCMU gives "application/x-rtp, media=(string)audio, encoding-name=(string)PCMU,
    // clock-rate=(int)8000, payload=(int)0".
    text += "application/x-rtp, media=(string)" + codec.media + ", encoding-name=(string)" +
            codec.encodingName + ", clock-rate=(int)" + std::to_string(codec.clockRate) +
            ", payload=(int)" + std::to_string(codec.payloadType);
    if (codec.channels > 0) text += ", encoding-params=(string)" + std::to_string(codec.channels);
    for (const auto& [name, value] : codec.parameters) {
      text += ", " + name + "=(string)" + value;
    }
    // Only the H.264 builder sets feedback, so only video caps carry the NACK, PLI and FIR flags.
    if (codec.feedback) {
      text +=
          ", rtcp-fb-nack=(boolean)true, rtcp-fb-nack-pli=(boolean)true, "
          "rtcp-fb-ccm-fir=(boolean)true";
    }
  }
  return text;
}

}  // namespace tzsdk::webrtc::detail
