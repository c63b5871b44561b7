#pragma once

#include <string>

namespace tzsdk {

// What the speech wrapper tells its owner, on the main queue. Held weakly.
class OrvAsrDelegate {
 public:
  virtual ~OrvAsrDelegate() = default;

  // A recognised text: a partial text of the current sentence (`isFinal` false) or a
  // sentence's final text (true).
  virtual void onAsrSegment(const std::string& text, bool isFinal) = 0;
  // Recording has stopped.
  virtual void asrOnEnd() = 0;
};

}  // namespace tzsdk
