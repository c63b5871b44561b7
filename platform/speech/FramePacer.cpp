/*
 * Works out when each frame may be sent using only the first frame's time and the number of frames
 * sent so far, so there is no per-frame timer.
 */
#include "platform/speech/FramePacer.h"

namespace tzsdk::speech {

std::optional<dispatch::TimePoint> FramePacer::nextDue() const {
  if (!first_) return std::nullopt;
  // With a 40 ms spacing, a first frame at t and three frames sent, the fourth frame is due at t +
  // 120 ms.
  return *first_ + spacing_ * static_cast<dispatch::Duration::rep>(sent_);
}

bool FramePacer::mayGo(dispatch::TimePoint now) const {
  const auto due = nextDue();
  return !due || now >= *due;
}

void FramePacer::sent(dispatch::TimePoint now) {
  if (!first_) first_ = now;
  ++sent_;
}

}  // namespace tzsdk::speech
