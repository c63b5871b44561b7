/*
 * Records render passes into a command buffer and replays them through OpenGL ES when it is
 * committed on the GL thread. Each encoder appends commands to its own pass, and a new encoder is
 * refused while the last pass is still open. `commit` runs the passes in order inside a context
 * scope, stops at the first that fails, presents drawables only when all succeeded, then calls
 * every completed handler and tells the device, whatever the outcome. Each pass attaches its
 * colour texture to the context's scratch framebuffer, resets the GL state, plays back its
 * commands and unbinds what it touched.
 */
#include "platform/gpu/CommandBuffer.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>

#include "platform/gpu/Bindings.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/GlContext.h"
#include "platform/gpu/GlContextScope.h"

namespace tzsdk::gpu {
namespace {

GLenum glPrimitive(PrimitiveType type) {
  switch (type) {
    case PrimitiveType::point: return GL_POINTS;
    case PrimitiveType::line: return GL_LINES;
    case PrimitiveType::lineStrip: return GL_LINE_STRIP;
    case PrimitiveType::triangle: return GL_TRIANGLES;
    case PrimitiveType::triangleStrip: return GL_TRIANGLE_STRIP;
  }
  // A value outside the enumeration falls back to triangles.
  return GL_TRIANGLES;
}

// Rounds to the nearest pixel, halves away from zero: 2.5 gives 3.
GLint pixels(double value) { return static_cast<GLint>(std::lround(value)); }

// Depth range values are clamped into [0, 1]: 1.5 gives 1.
float unitClamped(double value) { return static_cast<float>(std::clamp(value, 0.0, 1.0)); }

}  // namespace

std::shared_ptr<CommandBuffer> CommandQueue::commandBuffer() {
  return std::shared_ptr<CommandBuffer>(new CommandBuffer(device_));
}

std::shared_ptr<RenderCommandEncoder> CommandBuffer::renderCommandEncoder(
    const RenderPassDescriptor& descriptor) {
  // Only a buffer not yet committed can encode, and a pass needs a texture in colour attachment 0.
  if (status_ != CommandBufferStatus::notEnqueued || !descriptor.colorAttachments[0].texture) {
    return nullptr;
  }
  // One pass is open at a time: until the previous encoder has ended, this returns null.
  if (!passes_.empty() && !passes_.back()->ended) return nullptr;
  auto pass = std::make_shared<EncodedRenderPass>();
  pass->descriptor = descriptor;
  passes_.push_back(pass);
  return std::shared_ptr<RenderCommandEncoder>(new RenderCommandEncoder(std::move(pass)));
}

void CommandBuffer::present(std::shared_ptr<Drawable> drawable) {
  if (drawable && status_ == CommandBufferStatus::notEnqueued) {
    presents_.push_back(std::move(drawable));
  }
}

void CommandBuffer::addCompletedHandler(std::function<void(const CommandBuffer&)> handler) {
  if (handler) completedHandlers_.push_back(std::move(handler));
}

void CommandBuffer::commit() {
  if (status_ != CommandBufferStatus::notEnqueued) return;
  // Set before any work, so a second `commit`, even from a completed handler, returns at once.
  status_ = CommandBufferStatus::committed;
  GlContext* context = GlContext::shared();
  if (context == nullptr || !context->isGlThread()) {
    status_ = CommandBufferStatus::error;
    error_ = "committed off the GL thread";
  } else if (const GlContextScope scope(context); !scope) {
    status_ = CommandBufferStatus::error;
    error_ = scope.refusal();
  } else {
    for (const auto& pass : passes_) {
      // A pass left open is closed by the commit, as if its encoder had ended.
      pass->ended = true;
      if (!runPass(*pass)) {
        status_ = CommandBufferStatus::error;
        break;
      }
    }
  }
  // On error the drawables are not presented, but the handlers below still run and can read the
  // error.
  if (status_ == CommandBufferStatus::committed) {
    status_ = CommandBufferStatus::completed;
    for (const auto& drawable : presents_) drawable->present();
  }
  for (const auto& handler : completedHandlers_) handler(*this);
  if (device_) device_->didRun(*this);
}

bool CommandBuffer::runPass(const EncodedRenderPass& pass) {
  // Reached only from `commit`, after the shared context was checked to be non-null.
  GlContext& context = *GlContext::shared();
  const auto& attachment = pass.descriptor.colorAttachments[0];
  const auto& target = attachment.texture;
  if (!isColorRenderable(target->pixelFormat())) {
    error_ = "the pass's colour texture cannot be drawn into";
    return false;
  }
  const GLuint targetName = target->glName();
  if (targetName == 0) {
    error_ = "the pass's colour texture has no storage";
    return false;
  }
  // One scratch framebuffer serves every pass; the target texture is attached here and detached at
  // the end.
  glBindFramebuffer(GL_FRAMEBUFFER, context.scratchFramebuffer());
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, targetName, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    error_ = "the pass's framebuffer is incomplete";
    return false;
  }

  // Every pass starts from the same state: no blending, depth, stencil, scissor or culling.
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_CULL_FACE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // Until a viewport command, the viewport covers the whole target with the full depth range.
  glViewport(0, 0, target->width(), target->height());
  glDepthRangef(0.0f, 1.0f);
  if (attachment.loadAction == LoadAction::clear) {
    const ClearColor& c = attachment.clearColor;
    glClearColor(static_cast<float>(c.red), static_cast<float>(c.green),
                 static_cast<float>(c.blue), static_cast<float>(c.alpha));
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // An empty vertex array is bound, so draws receive no vertex attributes from buffers.
  glBindVertexArray(context.emptyVertexArray());

  bool hasPipeline = false;
  std::vector<GLuint> boundUnits;
  std::vector<GLuint> boundBlocks;
  for (const EncodedCommand& command : pass.commands) {
    if (const auto* viewport = std::get_if<SetViewportCommand>(&command)) {
      const Viewport& v = viewport->viewport;
      // Row 0 of the target is its top (Texture.h), so the origin needs no turning over.
      if (v.width >= 0 && v.height >= 0) {
        glViewport(pixels(v.originX), pixels(v.originY), pixels(v.width), pixels(v.height));
        glDepthRangef(unitClamped(v.znear), unitClamped(v.zfar));
      }
    } else if (const auto* pipeline = std::get_if<SetPipelineCommand>(&command)) {
      // A null pipeline state unbinds the program; draws are then skipped until another pipeline
      // is set.
      hasPipeline = pipeline->pipelineState != nullptr;
      glUseProgram(hasPipeline ? pipeline->pipelineState->program_ : 0);
    } else if (const auto* buffer = std::get_if<SetBufferCommand>(&command)) {
      // Index 8 or above lies outside the argument table and is dropped; fragment buffer 3 maps to
      // binding point 8 + 3 = 11.
      if (buffer->index >= kArgumentTableSize) continue;
      const GLuint point = uniformBindingPoint(buffer->stage, buffer->index);
      // When the buffer is missing or cannot bind, the point is cleared so the shader does not
      // read a buffer bound earlier.
      if (!buffer->buffer || !buffer->buffer->bindUniform(point, buffer->offset)) {
        glBindBufferBase(GL_UNIFORM_BUFFER, point, 0);
      }
      boundBlocks.push_back(point);
    } else if (const auto* texture = std::get_if<SetTextureCommand>(&command)) {
      if (texture->index >= kArgumentTableSize) continue;
      // Fragment textures take units 0 to 7 and vertex textures 8 to 15: vertex texture 2 uses
      // unit 10.
      const GLuint unit = textureUnit(texture->stage, texture->index);
      glActiveTexture(GL_TEXTURE0 + unit);
      glBindTexture(GL_TEXTURE_2D, texture->texture ? texture->texture->glName() : 0);
      boundUnits.push_back(unit);
    } else if (const auto* draw = std::get_if<DrawCommand>(&command)) {
      // A draw without a pipeline state has nothing to run; it is skipped.
      if (!hasPipeline || draw->vertexCount == 0) continue;
      glDrawArrays(glPrimitive(draw->primitiveType), static_cast<GLint>(draw->vertexStart),
                   static_cast<GLsizei>(draw->vertexCount));
    }
  }

  // Leave nothing bound for the next pass to inherit.
  for (const GLuint unit : boundUnits) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  // Unit 0 is left active, the state the next pass and other GL users start from.
  glActiveTexture(GL_TEXTURE0);
  for (const GLuint point : boundBlocks) glBindBufferBase(GL_UNIFORM_BUFFER, point, 0);
  glUseProgram(0);
  glBindVertexArray(0);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return true;
}

}  // namespace tzsdk::gpu
