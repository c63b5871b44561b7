#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/trtc/TrtcVideoRenderDelegate.h"
#include "src/render/OrvRenderBase.h"

namespace tzsdk {

// Draws the frames that a TRTC room's custom rendering hands over. Unlike the stream renderer
// it builds its render view at once, from the picture size it is given (only the ratio counts,
// and the height is the picture's whether or not frames carry the mask), and never rebuilds:
// frames of another size are stretched into the same view.
class OrvFrameRender final : public OrvRenderBase, public trtc::TrtcVideoRenderDelegate {
  struct Key {};

 public:
  // Main thread: builds the view into `containerView`, its pipeline and buffers.
  static std::shared_ptr<OrvFrameRender> make(std::shared_ptr<ui::View> containerView,
                                              bool hasMask, std::int64_t width,
                                              std::int64_t height);
  OrvFrameRender(Key, std::shared_ptr<ui::View> containerView, bool hasMask);

  // A thread of the cloud. The user id and stream type are not looked at.
  void onRenderVideoFrame(const trtc::TrtcVideoFrame& frame,
                          const std::optional<std::string>& userId, int streamType) override;
};

}  // namespace tzsdk
