#pragma once

#include <cstddef>
#include <memory>
#include <variant>
#include <vector>

#include "platform/gpu/Buffer.h"
#include "platform/gpu/RenderPass.h"
#include "platform/gpu/RenderPipeline.h"
#include "platform/gpu/Texture.h"

namespace tzsdk::gpu {

// What a render command encoder recorded, in order. A command buffer runs these at commit and
// keeps them (and the objects they name) until it is dropped, so tools and tests can look at
// a frame the way a GPU frame capture shows it.
struct SetViewportCommand {
  Viewport viewport;
};
struct SetPipelineCommand {
  std::shared_ptr<RenderPipelineState> pipelineState;
};
struct SetBufferCommand {
  ShaderStage stage;
  std::shared_ptr<Buffer> buffer;
  std::size_t offset;
  std::size_t index;
};
struct SetTextureCommand {
  ShaderStage stage;
  std::shared_ptr<Texture> texture;
  std::size_t index;
};
struct DrawCommand {
  PrimitiveType primitiveType;
  std::size_t vertexStart;
  std::size_t vertexCount;
};
using EncodedCommand = std::variant<SetViewportCommand, SetPipelineCommand, SetBufferCommand,
                                    SetTextureCommand, DrawCommand>;

struct EncodedRenderPass {
  RenderPassDescriptor descriptor;  // as it was when the encoder was made
  std::vector<EncodedCommand> commands;
  bool ended = false;
};

}  // namespace tzsdk::gpu
