#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/speech/SpeechServiceMessage.h"

namespace tzsdk::speech {

// Turns the service's results into what a recogniser reports: slice types 0 and 1 are partial
// texts of the sentence being spoken, 2 its final text. A result with a higher index than the
// current sentence's begins a new sentence (the service may leave out the empty slice 0).
// Results of an earlier sentence, and results of a sentence after its final text, come too
// late to be reported: each sentence ends in at most one segment.
class SentenceTracker {
 public:
  struct Report {
    enum class Kind { partial, segment };
    Kind kind = Kind::partial;
    std::string text;
    bool operator==(const Report&) const = default;
  };

  std::optional<Report> accept(const SpeechServiceMessage::Result& result);

 private:
  std::optional<std::int64_t> index_;
  bool finished_ = false;
};

}  // namespace tzsdk::speech
