#pragma once

#include <string>
#include <vector>

namespace tzsdk::owt {

// One connectivity server (STUN or TURN) the client may use to reach the conference.
struct IceServer {
  IceServer(std::vector<std::string> urlStrings, std::string username, std::string credential)
      : urlStrings(std::move(urlStrings)),
        username(std::move(username)),
        credential(std::move(credential)) {}

  std::vector<std::string> urlStrings;
  std::string username;
  std::string credential;

  bool operator==(const IceServer&) const = default;
};

}  // namespace tzsdk::owt
