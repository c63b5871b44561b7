/*
 * Turns a request's acknowledgement list into its data, or into a kConferenceUnknown error that
 * carries the server's reason when the server refused.
 */
#include "platform/owt/protocol/Acknowledgement.h"

#include "platform/owt/protocol/ConferenceErrorCode.h"

namespace tzsdk::owt::protocol {
namespace {

std::string reasonOf(const nlohmann::json& arguments) {
  // Called only after decodeAck has checked for an array, so size counts elements; ["error"] alone
  // gets the fallback text, and so does an empty reason text.
  if (arguments.size() < 2) return "The server gave no reason.";
  const auto& reason = arguments[1];
  if (reason.is_string() && !reason.get_ref<const std::string&>().empty()) return reason.get<std::string>();
  if (reason.is_object()) {
    // "message" is looked up first, so {"message":"a","description":"b"} gives "a"; a key whose
    // value is not text is skipped.
    for (const char* key : {"message", "description"}) {
      const auto it = reason.find(key);
      if (it != reason.end() && it->is_string()) return it->get<std::string>();
    }
  }
  return "The server gave no reason.";
}

}  // namespace

Expected<nlohmann::json, ConferenceError> decodeAck(const nlohmann::json& arguments, std::string_view request) {
  if (!arguments.is_array() || arguments.empty() || !arguments[0].is_string()) {
    return unexpected(ConferenceError{
        kConferenceUnknown, "The server's answer to \"" + std::string(request) + "\" is not understood."});
  }
  const auto& status = arguments[0].get_ref<const std::string&>();
  // ["ok"] yields null JSON and ["ok", {...}] yields the object; elements after the second are
  // ignored.
  if (status == "ok" || status == "success") return arguments.size() > 1 ? arguments[1] : nlohmann::json();
  if (status == "error") return unexpected(ConferenceError{kConferenceUnknown, reasonOf(arguments)});
  return unexpected(ConferenceError{
      kConferenceUnknown, "The server answered \"" + std::string(request) + "\" with an unknown status."});
}

}  // namespace tzsdk::owt::protocol
