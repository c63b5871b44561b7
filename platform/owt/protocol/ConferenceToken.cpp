/*
 * Reads a conference token: Base64 text decoded to a JSON object whose host, secure flag, tokenId
 * and signature fill the struct. The host is cut down to name[:port] and checked by parsing it
 * into a wss URL. issue builds such text the other way, and signalingUrl turns a secure token's
 * host into the Socket.IO endpoint.
 */
#include "platform/owt/protocol/ConferenceToken.h"

#include <nlohmann/json.hpp>

#include "platform/crypto/Base64.h"
#include "platform/net/Url.h"
#include "platform/owt/protocol/ConferenceErrorCode.h"
#include "platform/socketio/SessionOptions.h"

namespace tzsdk::owt::protocol {
namespace {

ConferenceError invalidToken(std::string message) { return {kConferenceInvalidToken, std::move(message)}; }

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

Expected<ConferenceToken, ConferenceError> ConferenceToken::parse(std::string_view text) {
  const auto decoded = crypto::Base64::decode(text);
  // Empty text is refused whatever the decoder makes of it.
  if (text.empty() || !decoded) return unexpected(invalidToken("The conference token is not Base64 text."));
  // Parsed without exceptions: malformed JSON gives a discarded value instead of throwing.
  const auto json = nlohmann::json::parse(*decoded, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return unexpected(invalidToken("The conference token does not hold JSON."));
  if (!json.is_object()) return unexpected(invalidToken("The conference token does not hold a JSON object."));

  ConferenceToken token;
  token.text = std::string(text);
  const auto host = json.find("host");
  if (host == json.end() || !host->is_string() || host->get_ref<const std::string&>().empty()) {
    return unexpected(invalidToken("The conference token names no host."));
  }
  std::string_view address = host->get_ref<const std::string&>();
  const auto secure = json.find("secure");
  // Any non-boolean "secure", such as "true" as text or 1, counts as false.
  token.secure = secure != json.end() && secure->is_boolean() && secure->get<bool>();
  // A host written as an address keeps its scheme, as the toolkit's clients read it.
  if (startsWith(address, "https://")) {
    address.remove_prefix(8);
    token.secure = true;
  } else if (startsWith(address, "http://")) {
    address.remove_prefix(7);
    token.secure = false;
  }
  while (!address.empty() && address.back() == '/') address.remove_suffix(1);
  token.host = std::string(address);
  const auto url = net::Url::parse("wss://" + token.host + "/");
  // Only "name[:port]": nothing that could move the address elsewhere (a path, a fragment).
  if (token.host.empty() || !url || url->target != "/" || url->authority() != token.host) {
    return unexpected(invalidToken("The conference token's host \"" + std::string(host->get_ref<const std::string&>()) +
                                   "\" is not a host name with an optional port."));
  }
  const auto field = [&json](const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  token.tokenId = field("tokenId");
  token.signature = field("signature");
  return token;
}

std::string ConferenceToken::issue(std::string_view host, bool secure, std::string_view tokenId,
                                   std::string_view signature) {
  const nlohmann::json json = {{"tokenId", tokenId}, {"host", host}, {"secure", secure}, {"signature", signature}};
  // Compact dump; invalid UTF-8 in the fields is replaced rather than throwing, and nlohmann's
  // object orders keys by name whatever the initializer order.
  return crypto::Base64::encode(json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Expected<std::string, ConferenceError> ConferenceToken::signalingUrl() const {
  // Only secure tokens get an endpoint; the host goes in unchanged, port included.
  if (!secure) {
    return unexpected(ConferenceError{kConferenceNotSupported,
                                      "The conference server " + host +
                                          " is not reached over TLS; this client only connects securely."});
  }
  return socketio::SessionOptions::endpointUrl(host);
}

}  // namespace tzsdk::owt::protocol
