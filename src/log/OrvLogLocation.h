#pragma once

#include <spdlog/common.h>

namespace tzsdk {

// Every line records the location of the level call inside OrvLog, not the caller's: one fixed
// file name and line per level, as the sealed files have always carried them.
struct OrvLogLocation {
  static constexpr const char* kFile = "OrvLog";
  static spdlog::source_loc info() { return {kFile, 35, "i"}; }
  static spdlog::source_loc verbose() { return {kFile, 41, "v"}; }
  static spdlog::source_loc warning() { return {kFile, 47, "w"}; }
};

}  // namespace tzsdk
