#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/speech/RecognizerFactory.h"

namespace tzsdk::demo {

// What the demo knows of speech recognition, learnt as any application can learn it: installed
// through RecognizerFactory before the library is initialised, it hands the library the
// recogniser it would have made anyway behind a thin layer that sees each start, each stop
// asked for and each end of recording; the library's log says why a recording failed. So the
// demo follows a recording that ends by itself (no microphone, a service error) as well as one
// the user stops. Main thread only.
class RecordingWatch {
 public:
  struct Ended {
    bool failed = false;  // it ended with a warning, or without being asked to
    std::string reason;   // why it failed; empty when it did not
  };
  using OnEnded = std::function<void(const Ended&)>;

  // Puts the previous recogniser factory and log observer back when it goes.
  static std::unique_ptr<RecordingWatch> install();

  // Runs on the main queue at the end of each recording.
  void setOnEnded(OnEnded onEnded);
  ~RecordingWatch();
  RecordingWatch(const RecordingWatch&) = delete;
  RecordingWatch& operator=(const RecordingWatch&) = delete;

  // A recording the library started has not ended yet.
  bool recording() const;
  // Recordings the library started so far: unchanged by an `openAsr` that it refused.
  std::size_t starts() const;
  // Why the library refused the latest `openAsr` (its log's words on the microphone
  // permission), when it did.
  std::string refusal() const;

  struct State;

 private:
  explicit RecordingWatch(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
  speech::RecognizerFactory::Make previousFactory_;
};

}  // namespace tzsdk::demo
