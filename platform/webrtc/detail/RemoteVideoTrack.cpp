/*
 * Fans decoded frames out to a list of renderers under one mutex. addRenderer ignores null and
 * duplicate renderers, removeRenderer takes matching entries out, deliver sends each frame to
 * every renderer with a size report when its size changes, and close makes every later deliver
 * return early.
 */
#include "platform/webrtc/detail/RemoteVideoTrack.h"

#include <algorithm>

namespace tzsdk::webrtc::detail {

void RemoteVideoTrack::addRenderer(std::shared_ptr<owt::VideoRenderer> renderer) {
  if (!renderer) return;
  std::lock_guard lock(mutex_);
  const bool known = std::any_of(renderers_.begin(), renderers_.end(),
                                 [&](const Attached& a) { return a.renderer == renderer; });
  if (!known) renderers_.push_back({std::move(renderer), {}});
}

void RemoteVideoTrack::removeRenderer(const std::shared_ptr<owt::VideoRenderer>& renderer) {
  // Declared before the lock, so it is destroyed after the lock is released: if the last reference
  // to a renderer is dropped here, that renderer's destructor runs without the mutex held.
  std::vector<Attached> removed;  // let go of outside the lock
  std::lock_guard lock(mutex_);
  // stable_partition keeps the remaining renderers in their original order.
  const auto from =
      std::stable_partition(renderers_.begin(), renderers_.end(),
                            [&](const Attached& a) { return a.renderer != renderer; });
  std::move(from, renderers_.end(), std::back_inserter(removed));
  renderers_.erase(from, renderers_.end());
}

void RemoteVideoTrack::deliver(const std::shared_ptr<const owt::VideoFrame>& frame) {
  if (!frame || !frame->buffer()) return;
  const ui::Size size{static_cast<double>(frame->buffer()->width()),
                      static_cast<double>(frame->buffer()->height())};
  std::lock_guard lock(mutex_);
  // After close, frames are dropped, but renderers stay in the list.
  if (closed_) return;
  for (auto& attached : renderers_) {
    // reportedSize starts at {0, 0}, so a new renderer gets setSize before its first frame, unless
    // that frame is 0×0.
    if (attached.reportedSize != size) {
      attached.reportedSize = size;
      attached.renderer->setSize(size);
    }
    attached.renderer->renderFrame(frame);
  }
}

void RemoteVideoTrack::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

}  // namespace tzsdk::webrtc::detail
