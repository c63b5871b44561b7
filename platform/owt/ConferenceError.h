#pragma once

#include <string>

namespace tzsdk::owt {

// Why a conference operation failed.
struct ConferenceError {
  int code = 0;
  std::string message;

  // The text that failure reports print.
  std::string description() const {
    return "Error Domain=owt.conference Code=" + std::to_string(code) + " \"" + message + "\"";
  }
  bool operator==(const ConferenceError&) const = default;
};

}  // namespace tzsdk::owt
