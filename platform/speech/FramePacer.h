#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/dispatch/Clock.h"

namespace tzsdk::speech {

// When frames of sound may be sent so that the service never receives them faster than they
// play: the first frame goes as soon as it is ready and lays a grid, frame n goes no earlier
// than the first one's time plus n spacings. A frame that was late (recording stalled) goes
// as soon as it is ready, and the frames behind it keep to the grid, so a stall is made up
// for without the sender ever getting ahead of real time.
class FramePacer {
 public:
  static constexpr dispatch::Duration kFrameSpacing = std::chrono::milliseconds(40);

  explicit FramePacer(dispatch::Duration spacing = kFrameSpacing) : spacing_(spacing) {}

  // The earliest moment the next frame may go; nothing before the first frame, which may go
  // at once.
  std::optional<dispatch::TimePoint> nextDue() const;
  bool mayGo(dispatch::TimePoint now) const;
  // A frame went at `now` (which it was allowed to).
  void sent(dispatch::TimePoint now);
  std::uint64_t sentCount() const { return sent_; }

 private:
  dispatch::Duration spacing_;
  std::optional<dispatch::TimePoint> first_;
  std::uint64_t sent_ = 0;
};

}  // namespace tzsdk::speech
