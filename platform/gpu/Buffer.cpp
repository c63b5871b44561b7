/*
 * Backs a buffer with processor memory padded to 16-byte rows and creates its GL buffer object on
 * the first uniform binding; each later binding uploads the whole storage again before binding a
 * range of it. The destructor hands the GL name to the shared context to release.
 */
#include "platform/gpu/Buffer.h"

#include <GLES3/gl3.h>

#include "platform/gpu/GlContext.h"

namespace tzsdk::gpu {
namespace {

// Rounds up to a multiple of 16, with at least one row: 0 gives 16, 20 gives 32, 32 stays 32.
std::size_t paddedLength(std::size_t length) { return length == 0 ? 16 : (length + 15) / 16 * 16; }

}  // namespace

Buffer::Buffer(std::size_t length) : length_(length), storage_(paddedLength(length), 0) {}

Buffer::~Buffer() {
  if (name_ != 0) {
    if (auto* context = GlContext::shared()) context->release(GlContext::Kind::buffer, name_);
  }
}

bool Buffer::bindUniform(std::uint32_t bindingPoint, std::size_t offset) {
  auto* context = GlContext::shared();
  // The offset must lie inside the storage and meet the context's uniform offset alignment;
  // otherwise nothing is created or bound and the caller gets false.
  if (offset >= storage_.size() || context == nullptr ||
      offset % static_cast<std::size_t>(context->uniformBufferOffsetAlignment()) != 0) {
    return false;
  }
  if (name_ == 0) {
    GLuint name = 0;
    glGenBuffers(1, &name);
    name_ = name;
    glBindBuffer(GL_UNIFORM_BUFFER, name_);
    glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(storage_.size()), storage_.data(),
                 GL_DYNAMIC_DRAW);
  } else {
    // Shared storage: whatever the processor wrote since the last use is what the GPU reads.
    glBindBuffer(GL_UNIFORM_BUFFER, name_);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, static_cast<GLsizeiptr>(storage_.size()),
                    storage_.data());
  }
  glBindBufferRange(GL_UNIFORM_BUFFER, bindingPoint, name_, static_cast<GLintptr>(offset),
                    static_cast<GLsizeiptr>(storage_.size() - offset));
  return true;
}

}  // namespace tzsdk::gpu
