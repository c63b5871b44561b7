/*
 * Builds the signed address of the recognition service. The request's parameters, minus empty
 * values and sorted by key, are joined unencoded after the host and path. That text is signed with
 * HMAC-SHA1 under the secret key and Base64-encoded. The parameters are then percent-encoded into
 * the query with the signature last. A loggable copy leaves the signature out, and the full URL is
 * parsed back to check that the host changed neither the authority nor the path.
 */
#include "platform/speech/SpeechServiceAddress.h"

#include <algorithm>
#include <array>
#include <random>

#include "platform/base/UuidText.h"
#include "platform/crypto/Base64.h"
#include "platform/crypto/Hmac.h"
#include "platform/crypto/SecureRandom.h"
#include "platform/net/Url.h"

namespace tzsdk::speech {
namespace {

constexpr std::int64_t kOneDay = 86400;
constexpr std::int64_t kNonceLimit = 10'000'000'000;  // nonces stay below: at most 10 digits

// Sorted by key, empty values left out.
SpeechServiceAddress::Parameters normalized(SpeechServiceAddress::Parameters parameters) {
  // An empty value leaves its key out of both the signed text and the query, so the two always
  // list the same keys.
  std::erase_if(parameters, [](const auto& pair) { return pair.second.empty(); });
  // The sort is stable, so parameters that share a key keep their given order in both the text and
  // the query.
  std::stable_sort(parameters.begin(), parameters.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return parameters;
}

// Percent-encodes the appId, unlike the raw appId in the signed text. It builds the URL and also
// gives the prefix the parsed target is checked against.
std::string pathOf(std::string_view appId) { return "/asr/v2/" + net::percentEncodeComponent(appId); }

template <std::size_t N>
std::array<std::uint8_t, N> randomBytes() {
  std::array<std::uint8_t, N> bytes{};
  if (!crypto::SecureRandom::fill(bytes)) {
    // Without the system generator the values must still differ; they need not be secret.
    std::random_device device;
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(device());
  }
  return bytes;
}

}  // namespace

// `expired` is `timestamp` plus one day in seconds. `needvad` and `vad_silence_time` carry the
// settings of this start as decimal text.
SpeechServiceAddress::Parameters SpeechServiceAddress::Request::parameters() const {
  return {
      {"secretid", secretId},
      {"timestamp", std::to_string(timestamp)},
      {"expired", std::to_string(timestamp + kOneDay)},
      {"nonce", std::to_string(nonce)},
      {"engine_model_type", engineModelType},
      {"voice_id", voiceId},
      {"voice_format", "1"},
      {"needvad", std::to_string(settings.needVad)},
      {"vad_silence_time", std::to_string(settings.vadSilenceTime)},
  };
}

// Values and appId go in unencoded. For example, host "h", appId "1" and parameters b=2, a=1 give
// "h/asr/v2/1?a=1&b=2".
std::string SpeechServiceAddress::textToSign(std::string_view host, std::string_view appId,
                                             Parameters parameters) {
  std::string text = std::string(host) + "/asr/v2/" + std::string(appId) + "?";
  bool first = true;
  for (const auto& [key, value] : normalized(std::move(parameters))) {
    if (!first) text += '&';
    first = false;
    text += key + "=" + value;
  }
  return text;
}

std::string SpeechServiceAddress::sign(std::string_view secretKey, std::string_view text) {
  const auto digest = crypto::Hmac::sha1(secretKey, text);
  // An empty string marks a failed HMAC, which `make` turns into an error.
  return digest ? crypto::Base64::encode(*digest) : std::string();
}

Expected<SpeechServiceAddress> SpeechServiceAddress::make(const Request& request,
                                                          std::string_view secretKey) {
  // Normalised here once. `textToSign` normalises again, which leaves an already sorted list
  // unchanged, so the signed text and the query keep the same order.
  const auto parameters = normalized(request.parameters());
  const std::string signature = sign(secretKey, textToSign(request.host, request.appId, parameters));
  if (signature.empty()) return unexpected(std::string("the request cannot be signed"));

  std::string query;
  for (const auto& [key, value] : parameters) {
    if (!query.empty()) query += '&';
    query += net::percentEncodeComponent(key) + "=" + net::percentEncodeComponent(value);
  }
  SpeechServiceAddress address;
  address.loggable = "wss://" + request.host + pathOf(request.appId) + "?" + query;
  // The signature is appended last, so `loggable` is exactly the URL without its final signature
  // parameter.
  address.url = address.loggable + "&signature=" + net::percentEncodeComponent(signature);

  // The host comes from a setting: it must name a server and nothing more.
  const auto parsed = net::Url::parse(address.url);
  // The address is accepted only when parsing gives the host back as the authority and a target
  // that begins with the encoded path followed by '?'.
  if (!parsed || parsed->authority() != request.host ||
      parsed->target.rfind(pathOf(request.appId) + "?", 0) != 0) {
    return unexpected("the speech service's host \"" + request.host + "\" does not make a valid address");
  }
  return address;
}

std::string SpeechServiceAddress::newVoiceId() { return UuidText::random(UuidText::Case::lower); }

// Eight random bytes form a 64-bit value, most significant byte first. Taking it modulo
// 9,999,999,999 and adding one gives 1 to 9,999,999,999, so the nonce is never zero and has at
// most 10 digits.
std::int64_t SpeechServiceAddress::newNonce() {
  const auto bytes = randomBytes<8>();
  std::uint64_t value = 0;
  for (const auto byte : bytes) value = value << 8 | byte;
  return static_cast<std::int64_t>(value % static_cast<std::uint64_t>(kNonceLimit - 1)) + 1;
}

}  // namespace tzsdk::speech
