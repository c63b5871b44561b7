#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/Expected.h"
#include "platform/speech/RecognitionSettings.h"

namespace tzsdk::speech {

// The signed address of one connection to the real-time speech-recognition service:
//
//   wss://<host>/asr/v2/<appId>?<key>=<value>&...&signature=<signature>
//
// The parameters are sorted by key (byte order) and those with an empty value left out. The
// signature is the Base64 of the HMAC-SHA1, keyed by the secret key, of the text
// "<host>/asr/v2/<appId>?k1=v1&k2=v2..." with the raw values; in the address every value, the
// signature included, is percent-encoded.
class SpeechServiceAddress {
 public:
  using Parameters = std::vector<std::pair<std::string, std::string>>;

  static constexpr std::string_view kDefaultHost = "asr.cloud.tencent.com";

  // What one connection asks for.
  struct Request {
    std::string host{kDefaultHost};  // "name" or "name:port"
    std::string appId;
    std::string secretId;
    std::int64_t timestamp = 0;  // seconds since 1970
    std::int64_t nonce = 0;
    std::string voiceId;  // new for every connection
    std::string engineModelType = "16k_zh";
    RecognitionSettings settings;

    // Every parameter but the signature: secretid, timestamp, expired (timestamp + one day),
    // nonce, engine_model_type, voice_id, voice_format (1: PCM), needvad, vad_silence_time.
    Parameters parameters() const;
  };

  // `url` is what the connection opens; `loggable` is the same address without its signature.
  std::string url;
  std::string loggable;

  // Fails when the signature cannot be made or the host does not make a valid address.
  static Expected<SpeechServiceAddress> make(const Request& request, std::string_view secretKey);

  // The text the signature is made from.
  static std::string textToSign(std::string_view host, std::string_view appId, Parameters parameters);
  // Base64 of HMAC-SHA1(secretKey, text); empty when the digest fails.
  static std::string sign(std::string_view secretKey, std::string_view text);

  // A fresh voice id: a random UUID in lower case.
  static std::string newVoiceId();
  // A fresh nonce: a random positive number of at most 10 digits.
  static std::int64_t newNonce();
};

}  // namespace tzsdk::speech
