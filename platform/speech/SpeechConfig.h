#pragma once

#include <cstdint>
#include <string>

namespace tzsdk::speech {

// The credentials and project of the cloud speech-recognition service. Secrets: never log or
// show them.
struct SpeechConfig {
  std::string appId;
  std::string secretId;
  std::string secretKey;
  std::int64_t projectId = 0;

  bool operator==(const SpeechConfig&) const = default;
};

}  // namespace tzsdk::speech
