#include "src/render/OrvRenderBase.h"

#include <cmath>
#include <limits>

#include "platform/gpu/Device.h"
#include "src/log/OrvLog.h"
#include "src/render/OrvShaderTypes.h"
#include "src/render/OrvShaders.h"

namespace tzsdk {
namespace {

// Each side truncated toward zero; none when a side is not a number or does not fit 32 bits.
std::optional<OrvViewportSize> viewportSizeOf(ui::Size size) {
  const auto fits = [](double side) {
    return std::isfinite(side) && side > -1.0 &&
           side < static_cast<double>(std::numeric_limits<std::uint32_t>::max()) + 1.0;
  };
  if (!fits(size.width) || !fits(size.height)) return std::nullopt;
  return OrvViewportSize{static_cast<std::uint32_t>(size.width),
                         static_cast<std::uint32_t>(size.height)};
}

}  // namespace

OrvRenderBase::OrvRenderBase(std::shared_ptr<ui::View> containerView, bool hasMask)
    : containerView_(std::move(containerView)),
      hasMask_(hasMask),
      shaderBundle_(OrvShaders::bundle()) {}

OrvRenderBase::~OrvRenderBase() = default;

std::size_t OrvRenderBase::waitingFrameCount() const {
  std::lock_guard lock(queueMutex_);
  return pixelbufferQueue_.elements.size();
}

std::uint64_t OrvRenderBase::droppedFrameCount() const {
  std::lock_guard lock(queueMutex_);
  return droppedFrames_;
}

void OrvRenderBase::enqueuePixelBuffer(std::shared_ptr<video::PixelBuffer> pixelBuffer) {
  std::optional<std::shared_ptr<video::PixelBuffer>> pushedOut;
  {
    std::lock_guard lock(queueMutex_);
    pixelbufferQueue_.enqueue(std::move(pixelBuffer));
    if (pixelbufferQueue_.elements.size() > kMaxWaitingFrames) {
      pushedOut = pixelbufferQueue_.dequeue();
      ++droppedFrames_;
    }
  }
  // `pushedOut` lets go of its buffer here, outside the lock.
}

std::shared_ptr<video::PixelBuffer> OrvRenderBase::dequeuePixelBuffer() {
  std::lock_guard lock(queueMutex_);
  auto oldest = pixelbufferQueue_.dequeue();
  return oldest ? std::move(*oldest) : nullptr;
}

void OrvRenderBase::setupMTKView(double width, double height) {
  // Aspect fit of the picture into the container.
  const double ratio = width / height;
  const ui::Rect container = containerView_->bounds();
  ui::Rect frame;
  if (ratio < container.width / container.height) {
    frame = {(container.width - ratio * container.height) * 0.5, 0, ratio * container.height,
             container.height};
  } else {
    frame = {0, (container.height - container.width / ratio) * 0.5, container.width,
             container.width / ratio};
  }

  // A view replaced by a later size report stops drawing and leaves the container, so it
  // neither takes frames meant for the new view nor covers it.
  if (renderView_) retire(*renderView_);
  renderView_ = gpu::RenderView::make(frame);
  if (!renderView_) {
    OrvLog::w("mtkview创建失败");
    return;
  }
  renderView_->setBackgroundColor(ui::Color::clear());
  renderView_->setDevice(gpu::createSystemDefaultDevice());
  renderView_->setDelegate(weak_from_this());
  // In the container first: a view takes its content scale factor from the views around it,
  // so its drawable size is only known there.
  containerView_->addSubview(renderView_);
  viewportSize_ = viewportSizeOf(renderView_->drawableSize());
  textureCache_ = video::TextureCache::create(renderView_->device());
}

void OrvRenderBase::retire(gpu::RenderView& view) {
  view.setDelegate({});
  view.setPaused(true);
  if (view.superview() == containerView_) view.removeFromSuperview();
}

void OrvRenderBase::setupPipeline() {
  if (!renderView_) {
    OrvLog::w("mtkview创建失败");
    return;
  }
  const auto device = renderView_->device();
  gpu::RenderPipelineDescriptor descriptor;
  if (device) {
    if (const auto library = device->newDefaultLibrary(shaderBundle_)) {
      descriptor.vertexFunction = library->functionNamed("vertexShader");
      descriptor.fragmentFunction = library->functionNamed("fragment_yuv420");
    }
  }
  descriptor.colorAttachments[0].pixelFormat = renderView_->colorPixelFormat();
  if (device) {
    auto state = device->newRenderPipelineState(descriptor);
    if (state) {
      pipelineState_ = std::move(state).value();
    } else {
      OrvLog::w("初始化渲染管道失败");
    }
  } else {
    pipelineState_.reset();
  }
  commandQueue_ = device ? device->newCommandQueue() : nullptr;
}

void OrvRenderBase::setupVertex() {
  const auto device = renderView_ ? renderView_->device() : nullptr;
  vertices_ = device ? device->newBuffer(kQuadVertices.data(), sizeof(kQuadVertices)) : nullptr;
  numVertices_ = vertices_ ? std::optional<std::int64_t>(kQuadVertices.size()) : std::nullopt;
}

void OrvRenderBase::setupFragementBuffer(bool hasMask) {
  const auto device = renderView_ ? renderView_->device() : nullptr;
  const std::int64_t flag = hasMask ? 1 : 0;
  isMask_ = device ? device->newBuffer(&flag, sizeof flag) : nullptr;
}

void OrvRenderBase::draw(gpu::RenderView& view) {
  if (&view != renderView_.get()) return;
  const auto pixelBuffer = dequeuePixelBuffer();
  if (!pixelBuffer) return;
  const auto commandBuffer = commandQueue_ ? commandQueue_->commandBuffer() : nullptr;
  const auto descriptor = view.currentRenderPassDescriptor();
  if (!descriptor) return;
  descriptor->colorAttachments[0].clearColor = {0.0, 0.5, 0.5, 1.0};
  if (!commandBuffer) return;
  // Without any of these there is nothing to draw with: the frame, already taken, is dropped
  // and the view keeps showing what it presented last.
  const auto drawable = view.currentDrawable();
  if (!pipelineState_ || !viewportSize_ || !vertices_ || !numVertices_ || !isMask_ ||
      !drawable) {
    return;
  }
  const auto encoder = commandBuffer->renderCommandEncoder(*descriptor);
  if (!encoder) return;

  // With the mask the viewport is twice the drawable's height: the frame's upper half (the
  // picture) covers the drawable and the lower half (the mask) lies below it.
  std::uint32_t height = viewportSize_->height;
  if (hasMask_) height *= 2u;
  encoder->setViewport({0.0, 0.0, static_cast<double>(viewportSize_->width),
                        static_cast<double>(height), -1.0, 1.0});
  encoder->setRenderPipelineState(pipelineState_);
  encoder->setVertexBuffer(vertices_, 0, 0);
  encoder->setFragmentBuffer(isMask_, 0, 0);
  setTexture(*encoder, pixelBuffer);
  encoder->drawPrimitives(gpu::PrimitiveType::triangle, 0,
                          static_cast<std::size_t>(*numVertices_));
  commandBuffer->present(drawable);
  encoder->endEncoding();
  commandBuffer->commit();
}

void OrvRenderBase::setTexture(gpu::RenderCommandEncoder& encoder,
                               const std::shared_ptr<video::PixelBuffer>& pixelBuffer) {
  if (!textureCache_) return;
  const video::ConstPlane luma = std::as_const(*pixelBuffer).plane(0);
  const video::ConstPlane chroma = std::as_const(*pixelBuffer).plane(1);
  const auto lumaTexture = textureCache_->createTextureFromImage(
      pixelBuffer, 0, gpu::PixelFormat::r8Unorm, luma.width, luma.height);
  const auto chromaTexture = textureCache_->createTextureFromImage(
      pixelBuffer, 1, gpu::PixelFormat::rg8Unorm, chroma.width, chroma.height);
  if (lumaTexture.status != video::TextureCacheStatus::success ||
      chromaTexture.status != video::TextureCacheStatus::success) {
    return;
  }
  encoder.setFragmentTexture(lumaTexture.texture, 0);
  encoder.setFragmentTexture(chromaTexture.texture, 1);
}

}  // namespace tzsdk
