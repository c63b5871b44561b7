#pragma once

#include <cstddef>
#include <memory>

#include "platform/gpu/EncodedCommands.h"

namespace tzsdk::gpu {

// Records the commands of one render pass into its command buffer; nothing runs before the
// command buffer is committed. Binding indices run from 0 to 7 in each stage. Calls after
// `endEncoding()` are ignored.
class RenderCommandEncoder {
 public:
  RenderCommandEncoder(const RenderCommandEncoder&) = delete;
  RenderCommandEncoder& operator=(const RenderCommandEncoder&) = delete;

  // Until set, the viewport is the whole attachment with depth 0 to 1.
  void setViewport(const Viewport& viewport);
  void setRenderPipelineState(std::shared_ptr<RenderPipelineState> state);
  void setVertexBuffer(std::shared_ptr<Buffer> buffer, std::size_t offset, std::size_t index);
  void setFragmentBuffer(std::shared_ptr<Buffer> buffer, std::size_t offset, std::size_t index);
  void setFragmentTexture(std::shared_ptr<Texture> texture, std::size_t index);
  void drawPrimitives(PrimitiveType primitiveType, std::size_t vertexStart,
                      std::size_t vertexCount);
  void endEncoding();

 private:
  friend class CommandBuffer;
  explicit RenderCommandEncoder(std::shared_ptr<EncodedRenderPass> pass)
      : pass_(std::move(pass)) {}
  void record(EncodedCommand command);

  std::shared_ptr<EncodedRenderPass> pass_;
};

}  // namespace tzsdk::gpu
