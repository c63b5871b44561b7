#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "platform/crypto/Hmac.h"
#include "platform/speech/SpeechServiceAddress.h"

namespace tzsdk::speech {
namespace {

using Parameters = SpeechServiceAddress::Parameters;

TEST(SpeechServiceAddress, SignsThePublishedExample) {
  // Given out of order: the text sorts them by key.
  const Parameters parameters = {
      {"voice_id", "RnKu9FODFHK5FPpsrN"},
      {"secretid", "AKIDoQq1zhZMN8dv0psmvud6OUKuGPO7pu0r"},
      {"timestamp", "1592294092"},
      {"expired", "1592380492"},
      {"filter_punc", "1"},
      {"filter_dirty", "1"},
      {"needvad", "1"},
      {"engine_model_type", "16k_zh"},
      {"nonce", "1592294092123"},
      {"filter_modal", "1"},
      {"voice_format", "1"},
  };
  const auto text = SpeechServiceAddress::textToSign("asr.cloud.tencent.com", "1259228442", parameters);
  EXPECT_EQ(
      text,
      "asr.cloud.tencent.com/asr/v2/1259228442?engine_model_type=16k_zh&expired=1592380492&filter_dirty=1"
      "&filter_modal=1&filter_punc=1&needvad=1&nonce=1592294092123"
      "&secretid=AKIDoQq1zhZMN8dv0psmvud6OUKuGPO7pu0r&timestamp=1592294092&voice_format=1"
      "&voice_id=RnKu9FODFHK5FPpsrN");
  EXPECT_EQ(SpeechServiceAddress::sign("kFpwoX5RYQ2SkqpeHgqmSzHK7h3A2fni", text),
            "HepdTRX6u155qIPKNKC+3U0j1N0=");
}

TEST(SpeechServiceAddress, HmacSha1MatchesTheStandardVectors) {
  // RFC 2202, cases 1 and 2.
  EXPECT_EQ(
      crypto::Hmac::sha1(std::string(20, '\x0b'), "Hi There"),
      std::string("\xb6\x17\x31\x86\x55\x05\x72\x64\xe2\x8b\xc0\xb6\xfb\x37\x8c\x8e\xf1\x46\xbe\x00", 20));
  EXPECT_EQ(
      crypto::Hmac::sha1("Jefe", "what do ya want for nothing?"),
      std::string("\xef\xfc\xdf\x6a\xe5\xeb\x2f\xa2\xd2\x74\x16\xd5\xf1\x84\xdf\x9c\x25\x9a\x7c\x79", 20));
  EXPECT_EQ(crypto::Hmac::sha1("", "").value().size(), 20u);
}

SpeechServiceAddress::Request request() {
  SpeechServiceAddress::Request r;
  r.host = "asr.example.com";
  r.appId = "1300000001";
  r.secretId = "AKIDsecret";
  r.timestamp = 1700000000;
  r.nonce = 123456;
  r.voiceId = "0f8fad5b-d9cb-469f-a165-70867728950e";
  r.settings = {1, 800};
  return r;
}

TEST(SpeechServiceAddress, BuildsTheAddressFromATableOfRequests) {
  const struct {
    const char* name;
    std::function<void(SpeechServiceAddress::Request&)> change;
    std::string query;  // of the loggable address
  } cases[] = {
      {"every parameter, sorted by key", [](auto&) {},
       "engine_model_type=16k_zh&expired=1700086400&needvad=1&nonce=123456&secretid=AKIDsecret"
       "&timestamp=1700000000&vad_silence_time=800&voice_format=1"
       "&voice_id=0f8fad5b-d9cb-469f-a165-70867728950e"},
      {"empty values are left out",
       [](auto& r) {
         r.engineModelType.clear();
         r.secretId.clear();
       },
       "expired=1700086400&needvad=1&nonce=123456&timestamp=1700000000&vad_silence_time=800&voice_format=1"
       "&voice_id=0f8fad5b-d9cb-469f-a165-70867728950e"},
      {"values are percent-encoded",
       [](auto& r) {
         r.secretId = "a+b/c=d &e";
         r.voiceId = "声音";
       },
       "engine_model_type=16k_zh&expired=1700086400&needvad=1&nonce=123456&secretid=a%2Bb%2Fc%3Dd%20%26e"
       "&timestamp=1700000000&vad_silence_time=800&voice_format=1&voice_id=%E5%A3%B0%E9%9F%B3"},
      {"the voice-activity settings as given",
       [](auto& r) {
         r.settings = {0, -1};
       },
       "engine_model_type=16k_zh&expired=1700086400&needvad=0&nonce=123456&secretid=AKIDsecret"
       "&timestamp=1700000000&vad_silence_time=-1&voice_format=1"
       "&voice_id=0f8fad5b-d9cb-469f-a165-70867728950e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = request();
    c.change(r);
    const auto address = SpeechServiceAddress::make(r, "the-secret-key");
    ASSERT_TRUE(address) << address.error();
    EXPECT_EQ(address->loggable, "wss://asr.example.com/asr/v2/1300000001?" + c.query);
    // The signature covers the raw values and is percent-encoded last.
    const auto signature = SpeechServiceAddress::sign(
        "the-secret-key", SpeechServiceAddress::textToSign(r.host, r.appId, r.parameters()));
    ASSERT_FALSE(signature.empty());
    std::string encoded;
    for (const char ch : signature) {
      encoded += ch == '+'   ? std::string("%2B")
                 : ch == '/' ? std::string("%2F")
                 : ch == '=' ? std::string("%3D")
                             : std::string(1, ch);
    }
    EXPECT_EQ(address->url, address->loggable + "&signature=" + encoded);
    EXPECT_EQ(address->loggable.find("signature"), std::string::npos);
    EXPECT_EQ(address->url.find("the-secret-key"), std::string::npos);
  }
}

TEST(SpeechServiceAddress, AHostThatIsMoreThanAServerIsRefused) {
  for (const std::string host : {"", "asr.example.com/other", "asr.example.com?x=1", "a b",
                                 "user@asr.example.com", "asr.example.com:99999", "asr.example.com#frag"}) {
    SCOPED_TRACE(host);
    auto r = request();
    r.host = host;
    const auto address = SpeechServiceAddress::make(r, "the-secret-key");
    ASSERT_FALSE(address);
    EXPECT_EQ(address.error().find("signature"), std::string::npos);
  }
  auto r = request();
  r.host = "127.0.0.1:8443";
  EXPECT_TRUE(SpeechServiceAddress::make(r, "k")) << "a port is fine";
}

TEST(SpeechServiceAddress, VoiceIdsAreFreshUuidsAndNoncesHaveAtMostTenDigits) {
  std::set<std::string> ids;
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (int i = 0; i < 100; ++i) {
    const auto id = SpeechServiceAddress::newVoiceId();
    EXPECT_TRUE(std::regex_match(id, uuid)) << id;
    ids.insert(id);
    const auto nonce = SpeechServiceAddress::newNonce();
    EXPECT_GT(nonce, 0);
    EXPECT_LE(std::to_string(nonce).size(), 10u);
  }
  EXPECT_EQ(ids.size(), 100u);
}

}  // namespace
}  // namespace tzsdk::speech
