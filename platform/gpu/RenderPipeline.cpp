/*
 * Returns a pipeline's GL program object to the shared GL context when the pipeline is destroyed.
 */
#include "platform/gpu/RenderPipeline.h"

#include "platform/gpu/GlContext.h"

namespace tzsdk::gpu {

RenderPipelineState::~RenderPipelineState() {
  if (auto* context = GlContext::shared()) context->release(GlContext::Kind::program, program_);
}

}  // namespace tzsdk::gpu
