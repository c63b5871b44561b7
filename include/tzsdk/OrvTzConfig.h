#pragma once

#include <optional>
#include <string>

namespace tzsdk {

// What the application hands to `initSdk`. The library copies the values it needs during
// initialisation and keeps no reference: changing the object afterwards changes nothing.
class OrvTzConfig {
 public:
  OrvTzConfig(bool logEnable, std::string signature)
      : logEnable(logEnable), signature(std::move(signature)) {}

  bool logEnable = false;
  // Replaces the built-in host when present and not empty. A bare host name, optionally
  // with a port ("example.com", "127.0.0.1:8443").
  std::optional<std::string> host;
  std::string signature;
};

}  // namespace tzsdk
