#pragma once

#include <string>

namespace tzsdk::speech {

// What the service recognised: a partial text of the current sentence or a sentence's final text.
struct RecognitionResult {
  std::string text;
};

}  // namespace tzsdk::speech
