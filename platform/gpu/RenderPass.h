#pragma once

#include <array>
#include <memory>

#include "platform/gpu/RenderTypes.h"
#include "platform/gpu/Texture.h"

namespace tzsdk::gpu {

struct RenderPassColorAttachmentDescriptor {
  std::shared_ptr<Texture> texture;
  LoadAction loadAction = LoadAction::clear;
  StoreAction storeAction = StoreAction::store;
  ClearColor clearColor{};
};

// What a render pass draws into: one colour attachment, index 0. A render view hands out its
// descriptor by shared pointer, so a change made to it before the encoder is made applies.
struct RenderPassDescriptor {
  std::array<RenderPassColorAttachmentDescriptor, 1> colorAttachments{};
};

}  // namespace tzsdk::gpu
