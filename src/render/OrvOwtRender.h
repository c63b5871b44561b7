#pragma once

#include <memory>

#include "platform/owt/VideoRenderer.h"
#include "src/render/OrvRenderBase.h"

namespace tzsdk {

// Draws a conference stream's video into `containerView`. Attached to the stream's video
// track: every size report (re)builds the render view on the main queue, fitted to the
// picture (half the reported height when frames carry the mask); every frame whose buffer is
// a pixel buffer waits in the frame queue for the next draw call. Nothing is shown before the
// first size report. Create with std::make_shared on any thread; it touches no view there.
class OrvOwtRender final : public OrvRenderBase, public owt::VideoRenderer {
 public:
  OrvOwtRender(std::shared_ptr<ui::View> containerView, bool hasMask);

  // Media thread.
  void setSize(ui::Size size) override;
  void renderFrame(std::shared_ptr<const owt::VideoFrame> frame) override;

 private:
  void rebuild(double width, double height);
};

}  // namespace tzsdk
