#pragma once

#include <string>

#include "platform/dispatch/Clock.h"

namespace tzsdk::speech {

// One thing a `ScriptedRecognizer` reports: a partial result, a final segment, or the end of
// recording by the recogniser's own decision. `after` is the wait on the main queue's clock
// since the previous step was reported (or since recording began).
struct ScriptStep {
  enum class Kind { partial, segment, stop };

  Kind kind = Kind::segment;
  std::string text;
  dispatch::Duration after{};

  static ScriptStep partial(std::string text, dispatch::Duration after = {}) {
    return {Kind::partial, std::move(text), after};
  }
  static ScriptStep segment(std::string text, dispatch::Duration after = {}) {
    return {Kind::segment, std::move(text), after};
  }
  static ScriptStep stop(dispatch::Duration after = {}) { return {Kind::stop, {}, after}; }

  bool operator==(const ScriptStep&) const = default;
};

}  // namespace tzsdk::speech
