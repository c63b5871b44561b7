#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/owt/VideoFrame.h"
#include "platform/owt/simulated/SimulatedVideoTrack.h"
#include "platform/ui/Geometry.h"

namespace tzsdk::owt {

struct SimulatedVideoSourceOptions {
  int width = 360;          // picture width (even)
  int height = 640;         // picture height (even); frames are twice as tall, mask below
  double frameRate = 25;    // frames a second while subscribed; 0: only `pushFrame()`
  std::shared_ptr<dispatch::Clock> clock;  // paces the frames; the system clock when absent
};

// The camera of the simulated virtual human. While at least one subscription is open it
// draws NV12 frames with the alpha mask (SimulatedFigure) on its own media thread and hands
// them to the subscriptions' tracks: the first at once, then one per frame interval on its
// clock. `setTalking` moves the figure's mouth; `pushFrame` sends one more frame now.
class SimulatedVideoSource : public std::enable_shared_from_this<SimulatedVideoSource> {
 public:
  static std::shared_ptr<SimulatedVideoSource> make(SimulatedVideoSourceOptions options = {});
  ~SimulatedVideoSource();

  SimulatedVideoSource(const SimulatedVideoSource&) = delete;
  SimulatedVideoSource& operator=(const SimulatedVideoSource&) = delete;

  void setTalking(bool talking) { talking_ = talking; }
  bool talking() const { return talking_; }

  // Draws and sends one frame on the media thread, whether frames are paced or not.
  void pushFrame();

  // Width and height of the frames sent (the picture's height doubled).
  ui::Size frameSize() const;
  const SimulatedVideoSourceOptions& options() const { return options_; }
  std::size_t framesSent() const { return framesSent_; }
  std::size_t subscriberCount() const;

  // For subscriptions: start and stop feeding a track.
  void attach(const std::shared_ptr<SimulatedVideoTrack>& track);
  void detach(const std::shared_ptr<SimulatedVideoTrack>& track);

 private:
  explicit SimulatedVideoSource(SimulatedVideoSourceOptions options);
  void tick(dispatch::TimePoint due);
  void sendFrame();

  const SimulatedVideoSourceOptions options_;
  std::atomic<bool> talking_{false};
  std::atomic<std::size_t> framesSent_{0};
  long nextFrameIndex_ = 0;  // media thread only

  mutable std::mutex mutex_;
  std::vector<std::weak_ptr<SimulatedVideoTrack>> tracks_;
  bool ticking_ = false;

  std::unique_ptr<dispatch::SerialQueue> mediaThread_;  // last: stops before the rest goes
};

}  // namespace tzsdk::owt
