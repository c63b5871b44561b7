/*
 * Produces the virtual human's frames on a media thread for the tracks attached to it. The first
 * attach while idle starts a tick loop paced by the clock, and the loop ends itself once no track
 * is left. pushFrame sends one extra frame on the same thread. Tracks are held weakly, so a track
 * dropped without detach is skipped by sendFrame and pruned at the next tick or detach.
 */
#include "platform/owt/simulated/SimulatedVideoSource.h"

#include <algorithm>
#include <chrono>

#include "platform/dispatch/SystemClock.h"
#include "platform/owt/simulated/SimulatedFigure.h"

namespace tzsdk::owt {

std::shared_ptr<SimulatedVideoSource> SimulatedVideoSource::make(
    SimulatedVideoSourceOptions options) {
  return std::shared_ptr<SimulatedVideoSource>(new SimulatedVideoSource(std::move(options)));
}

SimulatedVideoSource::SimulatedVideoSource(SimulatedVideoSourceOptions options)
    : options_([&] {
        if (!options.clock) options.clock = dispatch::SystemClock::shared();
        // Dimensions are rounded down to even and kept at least 2, so chroma subsampling halves
        // them exactly; 641 becomes 640, and 1 becomes 2.
        options.width = std::max(2, options.width & ~1);
        options.height = std::max(2, options.height & ~1);
        return std::move(options);
      }()),
      mediaThread_(std::make_unique<dispatch::SerialQueue>("owt-media", options_.clock)) {}

SimulatedVideoSource::~SimulatedVideoSource() = default;

ui::Size SimulatedVideoSource::frameSize() const {
  // The reported height is twice the picture's, because the mask fills the lower half.
  return {static_cast<double>(options_.width), 2.0 * options_.height};
}

std::size_t SimulatedVideoSource::subscriberCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(
      tracks_.begin(), tracks_.end(), [](const auto& t) { return !t.expired(); }));
}

void SimulatedVideoSource::attach(const std::shared_ptr<SimulatedVideoTrack>& track) {
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    tracks_.push_back(track);
    // ticking_ stays true until a tick finds no tracks, so later attaches do not start a second
    // loop. At a zero frame rate the loop never starts, and frames come only from pushFrame.
    if (!ticking_ && options_.frameRate > 0) ticking_ = start = true;
  }
  if (start) {
    mediaThread_->post([weak = weak_from_this(), due = options_.clock->now()] {
      if (const auto self = weak.lock()) self->tick(due);
    });
  }
}

void SimulatedVideoSource::detach(const std::shared_ptr<SimulatedVideoTrack>& track) {
  std::lock_guard lock(mutex_);
  std::erase_if(tracks_, [&](const auto& t) {
    const auto held = t.lock();
    // Tracks that are already gone are dropped as well.
    return !held || held == track;
  });
}

void SimulatedVideoSource::pushFrame() {
  mediaThread_->post([weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->sendFrame();
  });
}

void SimulatedVideoSource::tick(dispatch::TimePoint due) {
  {
    std::lock_guard lock(mutex_);
    std::erase_if(tracks_, [](const auto& t) { return t.expired(); });
    // ticking_ is cleared under the same lock attach uses, so the next attach restarts the loop.
    if (tracks_.empty()) {
      ticking_ = false;
      return;
    }
  }
  sendFrame();
  // Paced from the schedule, not from when this frame went out: the rate holds however long
  // drawing took, and a clock moved on meanwhile does not push the next frame back.
  const auto interval = std::chrono::duration_cast<dispatch::Duration>(
      std::chrono::duration<double>(1.0 / options_.frameRate));
  auto next = due + interval;
  // Frames missed while the thread was held up are skipped, not sent in a burst.
  if (const auto now = options_.clock->now(); next + interval < now) next = now;
  mediaThread_->postAt(next, [weak = weak_from_this(), next] {
    if (const auto self = weak.lock()) self->tick(next);
  });
}

void SimulatedVideoSource::sendFrame() {
  // Targets are collected under the lock and served outside it, so deliver never runs under
  // mutex_.
  std::vector<std::shared_ptr<SimulatedVideoTrack>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& t : tracks_) {
      if (auto held = t.lock()) targets.push_back(std::move(held));
    }
  }
  auto pixels = video::PixelBuffer::makeNV12(options_.width, 2 * options_.height);
  // When no buffer can be made, no frame goes out, and neither the frame index nor framesSent_
  // moves on.
  if (!pixels) return;
  SimulatedFigure::draw(*pixels, nextFrameIndex_++, talking_);
  // The timestamp is the clock's time in microseconds, taken after drawing.
  const auto timestampUs = std::chrono::duration_cast<std::chrono::microseconds>(
                               options_.clock->now().time_since_epoch())
                               .count();
  const auto frame = std::make_shared<const VideoFrame>(
      std::make_shared<PixelVideoFrameBuffer>(std::move(pixels)), timestampUs);
  for (const auto& track : targets) track->deliver(frame);
  ++framesSent_;
}

}  // namespace tzsdk::owt
