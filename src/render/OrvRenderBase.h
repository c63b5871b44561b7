#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/gpu/Buffer.h"
#include "platform/gpu/Bundle.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/RenderPipeline.h"
#include "platform/gpu/RenderView.h"
#include "platform/ui/View.h"
#include "platform/video/PixelBuffer.h"
#include "platform/video/TextureCache.h"
#include "src/http/model/OrvQueue.h"

namespace tzsdk {

// The drawable size of a render view when it was built, in whole pixels.
struct OrvViewportSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const OrvViewportSize&) const = default;
};

// What the two renderers share: a render view fitted into the container, its pipeline and
// buffers, the frame queue, and the draw call that takes one NV12 frame from the queue and
// draws it (the upper half only, with the lower half as alpha, when frames carry a mask).
//
// Threads: frames are queued from any thread; everything else runs on the main thread. The
// queue is locked and keeps at most kMaxWaitingFrames frames: a newer frame pushes the oldest
// out, so a slow display shows the latest picture instead of falling further behind.
// Held by std::shared_ptr (render views hold it weakly as their delegate).
class OrvRenderBase : public gpu::RenderViewDelegate,
                      public std::enable_shared_from_this<OrvRenderBase> {
 public:
  static constexpr std::size_t kMaxWaitingFrames = 3;

  ~OrvRenderBase() override;
  OrvRenderBase(const OrvRenderBase&) = delete;
  OrvRenderBase& operator=(const OrvRenderBase&) = delete;

  // Main thread.
  const std::shared_ptr<ui::View>& containerView() const { return containerView_; }
  const std::shared_ptr<gpu::RenderView>& renderView() const { return renderView_; }
  const std::shared_ptr<gpu::RenderPipelineState>& pipelineState() const { return pipelineState_; }
  const std::shared_ptr<gpu::CommandQueue>& commandQueue() const { return commandQueue_; }
  std::optional<OrvViewportSize> viewportSize() const { return viewportSize_; }
  bool hasMask() const { return hasMask_; }
  const std::shared_ptr<gpu::Buffer>& isMask() const { return isMask_; }
  const std::shared_ptr<gpu::Buffer>& vertices() const { return vertices_; }
  std::optional<std::int64_t> numVertices() const { return numVertices_; }
  const std::shared_ptr<video::TextureCache>& textureCache() const { return textureCache_; }

  // Any thread.
  std::size_t waitingFrameCount() const;
  // Frames pushed out of the full queue so far.
  std::uint64_t droppedFrameCount() const;

  // The shaders later set-ups compile: the library's own unless replaced (tests use this).
  void setShaderBundle(gpu::Bundle bundle) { shaderBundle_ = std::move(bundle); }

  // The render view's delegate; called by the view on the main thread.
  void draw(gpu::RenderView& view) override;
  // The viewport keeps the size measured when the view was built.
  void drawableSizeWillChange(gpu::RenderView&, ui::Size) override {}

 protected:
  OrvRenderBase(std::shared_ptr<ui::View> containerView, bool hasMask);

  // The set-up steps, main thread, in this order.
  void setupMTKView(double width, double height);
  void setupPipeline();
  void setupVertex();
  void setupFragementBuffer(bool hasMask);

  void enqueuePixelBuffer(std::shared_ptr<video::PixelBuffer> pixelBuffer);

 private:
  std::shared_ptr<video::PixelBuffer> dequeuePixelBuffer();
  void setTexture(gpu::RenderCommandEncoder& encoder,
                  const std::shared_ptr<video::PixelBuffer>& pixelBuffer);
  void retire(gpu::RenderView& view);

  const std::shared_ptr<ui::View> containerView_;
  std::shared_ptr<gpu::RenderView> renderView_;
  std::shared_ptr<gpu::RenderPipelineState> pipelineState_;
  std::shared_ptr<gpu::CommandQueue> commandQueue_;
  mutable std::mutex queueMutex_;
  OrvQueue<std::shared_ptr<video::PixelBuffer>> pixelbufferQueue_;  // guarded by queueMutex_
  std::uint64_t droppedFrames_ = 0;                                  // guarded by queueMutex_
  std::optional<OrvViewportSize> viewportSize_;
  const bool hasMask_;
  std::shared_ptr<gpu::Buffer> isMask_;
  std::shared_ptr<gpu::Buffer> vertices_;
  std::optional<std::int64_t> numVertices_;
  std::shared_ptr<video::TextureCache> textureCache_;
  gpu::Bundle shaderBundle_;
};

}  // namespace tzsdk
