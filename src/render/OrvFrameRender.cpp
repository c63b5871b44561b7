/*
 * Builds the TRTC frame renderer's view and buffers once, in make, and feeds each callback frame's
 * pixel buffer into the shared frame queue; frames without a buffer are logged and skipped.
 */
#include "src/render/OrvFrameRender.h"

#include "src/log/OrvLog.h"

namespace tzsdk {

std::shared_ptr<OrvFrameRender> OrvFrameRender::make(std::shared_ptr<ui::View> containerView,
                                                     bool hasMask, std::int64_t width,
                                                     std::int64_t height) {
  // Key is private, so only make constructs, running the setup steps in order: view, pipeline,
  // vertices, mask buffer.
  auto render = std::make_shared<OrvFrameRender>(Key{}, std::move(containerView), hasMask);
  render->setupMTKView(static_cast<double>(width), static_cast<double>(height));
  render->setupPipeline();
  render->setupVertex();
  render->setupFragementBuffer(hasMask);
  return render;
}

OrvFrameRender::OrvFrameRender(Key, std::shared_ptr<ui::View> containerView, bool hasMask)
    : OrvRenderBase(std::move(containerView), hasMask) {}

void OrvFrameRender::onRenderVideoFrame(const trtc::TrtcVideoFrame& frame,
                                        const std::optional<std::string>&, int) {
  if (!frame.pixelBuffer) {
    OrvLog::i("获取pixelbuffer失败");
    return;
  }
  enqueuePixelBuffer(frame.pixelBuffer);
}

}  // namespace tzsdk
