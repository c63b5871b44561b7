// What the receiving role offers for a subscription.
#include <gtest/gtest.h>

#include "platform/webrtc/detail/RtpCodecs.h"

namespace tzsdk {
namespace {

using webrtc::detail::capsText;
using webrtc::detail::receiveCodecs;

// Encoding names in the order receiveCodecs returned them.
std::vector<std::string> names(const std::vector<webrtc::detail::RtpCodec>& codecs) {
  std::vector<std::string> out;
  for (const auto& codec : codecs) out.push_back(codec.encodingName);
  return out;
}

// Each audio entry gets two zero fields and each video entry an empty string; an empty list still
// gives constraints of that kind, unlike an absent kind (see audioOnly).
owt::ConferenceSubscribeOptions options(std::vector<owt::AudioCodec> audio,
                                        std::vector<owt::VideoCodec> video) {
  owt::ConferenceAudioSubscriptionConstraints a;
  for (const auto codec : audio) a.codecs.push_back({codec, 0, 0});
  owt::ConferenceVideoSubscriptionConstraints v;
  for (const auto codec : video) v.codecs.push_back({codec, ""});
  return owt::ConferenceSubscribeOptions(a, v);
}

TEST(RtpCodecs, TheConferenceSubscriptionOffersOpusThenPcmuAndH264AtLevelFive) {
  const auto codecs = receiveCodecs(
      options({owt::AudioCodec::opus, owt::AudioCodec::pcmu}, {owt::VideoCodec::h264}));
  ASSERT_TRUE(codecs);
  EXPECT_EQ(names(codecs->audio), (std::vector<std::string>{"OPUS", "PCMU"}));
  EXPECT_EQ(names(codecs->video), (std::vector<std::string>{"H264"}));
  // capsText joins one caps entry per codec with "; ", with the payload types shown: 96 for H264,
  // 111 for Opus, 0 for PCMU.
  EXPECT_EQ(
      capsText(codecs->video),
      "application/x-rtp, media=(string)video, encoding-name=(string)H264, clock-rate=(int)90000, "
      "payload=(int)96, packetization-mode=(string)1, profile-level-id=(string)42e032, "
      "level-asymmetry-allowed=(string)1, rtcp-fb-nack=(boolean)true, "
      "rtcp-fb-nack-pli=(boolean)true, rtcp-fb-ccm-fir=(boolean)true");
  EXPECT_EQ(
      capsText(codecs->audio),
      "application/x-rtp, media=(string)audio, encoding-name=(string)OPUS, clock-rate=(int)48000, "
      "payload=(int)111, encoding-params=(string)2, minptime=(string)10, useinbandfec=(string)1; "
      "application/x-rtp, media=(string)audio, encoding-name=(string)PCMU, clock-rate=(int)8000, "
      "payload=(int)0");
}

TEST(RtpCodecs, OrderKindsAndDefaultsFollowTheOptions) {
  const auto reversed = receiveCodecs(
      options({owt::AudioCodec::pcmu, owt::AudioCodec::opus, owt::AudioCodec::pcmu}, {}));
  ASSERT_TRUE(reversed);
  EXPECT_EQ(names(reversed->audio), (std::vector<std::string>{"PCMU", "OPUS"}))
      << "asked order, once each";
  EXPECT_EQ(names(reversed->video), (std::vector<std::string>{"H264"}))
      << "empty list: whatever can be received";

  const auto audioOnly = receiveCodecs(
      owt::ConferenceSubscribeOptions(owt::ConferenceAudioSubscriptionConstraints{}, std::nullopt));
  ASSERT_TRUE(audioOnly);
  EXPECT_EQ(names(audioOnly->audio), (std::vector<std::string>{"OPUS", "PCMU", "PCMA"}));
  EXPECT_TRUE(audioOnly->video.empty()) << "an absent kind is not received";
}

TEST(RtpCodecs, RefusesCodecsThatCannotBeReceived) {
  const struct {
    const char* name;
    owt::ConferenceSubscribeOptions options;
  } cases[] = {
      {"vp8", options({}, {owt::VideoCodec::vp8})},
      {"h265", options({}, {owt::VideoCodec::h265})},
      {"g722", options({owt::AudioCodec::g722}, {})},
      {"unknown audio", options({owt::AudioCodec::unknown}, {})},
  };
  for (const auto& c : cases) {
    const auto codecs = receiveCodecs(c.options);
    ASSERT_FALSE(codecs) << c.name;
    EXPECT_EQ(codecs.error().kind, webrtc::RtcError::Kind::invalidArgument) << c.name;
  }
  owt::ConferenceVideoSubscriptionConstraints video;
  // An H264 entry whose profile string is not a known one is refused too.
  video.codecs.push_back({owt::VideoCodec::h264, "X"});
  EXPECT_FALSE(receiveCodecs(owt::ConferenceSubscribeOptions(std::nullopt, video)))
      << "unknown profile";
}

}  // namespace
}  // namespace tzsdk
