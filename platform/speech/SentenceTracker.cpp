/*
 * Tracks the index of the current sentence and whether its final text has arrived, so that late
 * results are dropped.
 */
#include "platform/speech/SentenceTracker.h"

namespace tzsdk::speech {

std::optional<SentenceTracker::Report> SentenceTracker::accept(const SpeechServiceMessage::Result& result) {
  // With sentence 3 finished, results with index 3 or 2 are dropped, while index 4 starts a new
  // sentence.
  if (index_ && (result.index < *index_ || (result.index == *index_ && finished_))) return std::nullopt;
  if (!index_ || result.index > *index_) {
    index_ = result.index;
    finished_ = false;
  }
  if (result.isFinal()) {
    finished_ = true;
    return Report{Report::Kind::segment, result.text};
  }
  return Report{Report::Kind::partial, result.text};
}

}  // namespace tzsdk::speech
