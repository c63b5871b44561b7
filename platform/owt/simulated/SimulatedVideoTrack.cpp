/*
 * Hands each delivered frame to the track's renderers under one mutex, so adding, removing,
 * delivering and ending never interleave. Each attached renderer keeps the last size reported to
 * it, so setSize comes before its first frame and again only when the buffer's dimensions change.
 */
#include "platform/owt/simulated/SimulatedVideoTrack.h"

#include <algorithm>

namespace tzsdk::owt {

void SimulatedVideoTrack::addRenderer(std::shared_ptr<VideoRenderer> renderer) {
  if (!renderer) return;
  std::lock_guard lock(mutex_);
  // Renderers are matched by pointer, so adding one twice keeps a single entry and that renderer
  // sees each frame once.
  const bool known = std::any_of(renderers_.begin(), renderers_.end(),
                                 [&](const Attached& a) { return a.renderer == renderer; });
  if (!known) renderers_.push_back({std::move(renderer), {}});
}

void SimulatedVideoTrack::removeRenderer(const std::shared_ptr<VideoRenderer>& renderer) {
  std::lock_guard lock(mutex_);
  std::erase_if(renderers_, [&](const Attached& a) { return a.renderer == renderer; });
}

void SimulatedVideoTrack::deliver(const std::shared_ptr<const VideoFrame>& frame) {
  if (!frame || !frame->buffer()) return;
  const ui::Size size{static_cast<double>(frame->buffer()->width()),
                      static_cast<double>(frame->buffer()->height())};
  std::lock_guard lock(mutex_);
  if (ended_) return;
  for (auto& attached : renderers_) {
    if (attached.reportedSize != size) {
      attached.reportedSize = size;
      attached.renderer->setSize(size);
    }
    attached.renderer->renderFrame(frame);
  }
}

void SimulatedVideoTrack::end() {
  std::lock_guard lock(mutex_);
  ended_ = true;
}

std::size_t SimulatedVideoTrack::rendererCount() const {
  std::lock_guard lock(mutex_);
  return renderers_.size();
}

}  // namespace tzsdk::owt
