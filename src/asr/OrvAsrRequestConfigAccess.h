#pragma once

#include <cstdint>

#include <tzsdk/OrvAsrRequestConfig.h>

namespace tzsdk {

// The library's way to the fields of `OrvAsrRequestConfig`, which applications cannot reach.
class OrvAsrRequestConfigAccess {
 public:
  OrvAsrRequestConfigAccess() = delete;

  static std::int64_t needvad(const OrvAsrRequestConfig& config) { return config.needvad_; }
  static void setNeedvad(OrvAsrRequestConfig& config, std::int64_t value) { config.needvad_ = value; }
  static std::int64_t vadSilenceTime(const OrvAsrRequestConfig& config) {
    return config.vadSilenceTime_;
  }
  static void setVadSilenceTime(OrvAsrRequestConfig& config, std::int64_t value) {
    config.vadSilenceTime_ = value;
  }
};

}  // namespace tzsdk
