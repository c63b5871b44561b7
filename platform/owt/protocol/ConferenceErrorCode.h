#pragma once

namespace tzsdk::owt::protocol {

// Codes of conference failures, numbered as the toolkit's native clients number theirs.
enum ConferenceErrorCode : int {
  kConferenceUnknown = 3001,         // the server refused (with its message), went away, or
                                     // answered what this client does not understand
  kConferenceInvalidUser = 3002,
  kConferenceInvalidParam = 3003,    // a request that cannot be made from what was given
  kConferenceNotSupported = 3004,    // something this client does not do (a server without TLS)
  kConferenceInvalidToken = 3005,    // the token is not Base64 of a JSON object naming a host
  kConferenceInvalidSession = 3006,  // a subscription the server reported an error for
};

}  // namespace tzsdk::owt::protocol
