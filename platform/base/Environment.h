#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

namespace tzsdk {

// A setting from the process environment, or `fallback` when it is unset or empty.
inline std::string environmentSetting(const char* name, std::string_view fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::string(fallback);
  return value;
}

}  // namespace tzsdk
