#include "src/render/OrvOwtRender.h"

#include "platform/dispatch/MainQueue.h"
#include "src/log/OrvLog.h"

namespace tzsdk {

OrvOwtRender::OrvOwtRender(std::shared_ptr<ui::View> containerView, bool hasMask)
    : OrvRenderBase(std::move(containerView), hasMask) {}

void OrvOwtRender::setSize(ui::Size size) {
  OrvLog::i("设置渲染大小" + size.description());
  // The scheduled rebuild keeps the renderer alive until it has run. A renderer not held by a
  // shared pointer (never the case when made as documented) has no view to build.
  const auto self = std::static_pointer_cast<OrvOwtRender>(weak_from_this().lock());
  if (!self) return;
  dispatch::MainQueue::shared().post([self, size] { self->rebuild(size.width, size.height); });
}

void OrvOwtRender::renderFrame(std::shared_ptr<const owt::VideoFrame> frame) {
  if (!frame) return;
  const auto buffer = std::dynamic_pointer_cast<const owt::PixelVideoFrameBuffer>(frame->buffer());
  if (!buffer || !buffer->pixelBuffer()) return;
  enqueuePixelBuffer(buffer->pixelBuffer());
}

void OrvOwtRender::rebuild(double width, double height) {
  if (hasMask()) height *= 0.5;  // the picture's height; the mask is the other half
  setupMTKView(width, height);
  setupPipeline();
  setupVertex();
  setupFragementBuffer(hasMask());
}

}  // namespace tzsdk
