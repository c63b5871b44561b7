#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace tzsdk::owt::protocol {

// What a client tells the conference about itself at login.
struct UserAgent {
  struct Component {
    std::string name;
    std::string version;
    bool operator==(const Component&) const = default;
  };

  std::string sdkVersion;  // the library's version
  Component runtime;       // the media engine
  Component os;

  bool operator==(const UserAgent&) const = default;

  // The operating system as uname(2) names it ("Linux" and its release).
  static UserAgent forThisSystem(std::string sdkVersion, Component runtime);
  // {"sdk": {"type": "C++", "version": ...}, "runtime": {...}, "os": {...}}
  nlohmann::json toJson() const;
};

}  // namespace tzsdk::owt::protocol
