/*
 * Turns each encoder call into an EncodedCommand appended to an EncodedRenderPass shared with the
 * command buffer. The encoder runs nothing itself, and it does not check offsets or indices.
 */
#include "platform/gpu/RenderCommandEncoder.h"

namespace tzsdk::gpu {

void RenderCommandEncoder::record(EncodedCommand command) {
  // Once ended is set, the list is frozen: later calls through any encoder sharing this pass are
  // dropped silently.
  if (!pass_->ended) pass_->commands.push_back(std::move(command));
}

void RenderCommandEncoder::setViewport(const Viewport& viewport) {
  record(SetViewportCommand{viewport});
}

void RenderCommandEncoder::setRenderPipelineState(std::shared_ptr<RenderPipelineState> state) {
  record(SetPipelineCommand{std::move(state)});
}

void RenderCommandEncoder::setVertexBuffer(std::shared_ptr<Buffer> buffer, std::size_t offset,
                                           std::size_t index) {
  record(SetBufferCommand{ShaderStage::vertex, std::move(buffer), offset, index});
}

void RenderCommandEncoder::setFragmentBuffer(std::shared_ptr<Buffer> buffer, std::size_t offset,
                                             std::size_t index) {
  record(SetBufferCommand{ShaderStage::fragment, std::move(buffer), offset, index});
}

void RenderCommandEncoder::setFragmentTexture(std::shared_ptr<Texture> texture,
                                              std::size_t index) {
  record(SetTextureCommand{ShaderStage::fragment, std::move(texture), index});
}

void RenderCommandEncoder::drawPrimitives(PrimitiveType primitiveType, std::size_t vertexStart,
                                          std::size_t vertexCount) {
  record(DrawCommand{primitiveType, vertexStart, vertexCount});
}

// Only marks the pass; commands already recorded stay, and nothing is sent anywhere.
void RenderCommandEncoder::endEncoding() { pass_->ended = true; }

}  // namespace tzsdk::gpu
