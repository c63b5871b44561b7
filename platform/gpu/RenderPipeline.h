#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gpu/Library.h"
#include "platform/gpu/PixelFormat.h"

namespace tzsdk::gpu {

struct RenderPipelineColorAttachmentDescriptor {
  PixelFormat pixelFormat = PixelFormat::invalid;
  // Blending is not offered: a fragment's output replaces what is in the attachment.
};

struct RenderPipelineDescriptor {
  std::shared_ptr<Function> vertexFunction;
  std::shared_ptr<Function> fragmentFunction;
  // One colour attachment, index 0.
  std::array<RenderPipelineColorAttachmentDescriptor, 1> colorAttachments{};
};

// A linked pair of functions for one colour format. Made by `Device`.
class RenderPipelineState {
 public:
  ~RenderPipelineState();
  RenderPipelineState(const RenderPipelineState&) = delete;
  RenderPipelineState& operator=(const RenderPipelineState&) = delete;

  PixelFormat colorPixelFormat() const { return colorPixelFormat_; }

 private:
  friend class Device;
  friend class CommandBuffer;
  RenderPipelineState(std::uint32_t program, PixelFormat format)
      : program_(program), colorPixelFormat_(format) {}

  std::uint32_t program_;  // GL program object
  PixelFormat colorPixelFormat_;
};

}  // namespace tzsdk::gpu
