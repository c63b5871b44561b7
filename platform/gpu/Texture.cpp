/*
 * Backs a Texture with a GL texture made lazily on first need, and moves pixels in and out of it.
 * glName creates immutable single-level storage of the descriptor's size and format inside a
 * GlContextScope. replaceRegion uploads processor bytes into a rectangle of that storage. readRgba
 * attaches the texture to the context's scratch framebuffer and reads it into an Image. On
 * destruction, a texture that got a GL name hands it back to the shared context.
 */
#include "platform/gpu/Texture.h"

#include <GLES3/gl3.h>

#include "platform/gpu/GlContext.h"
#include "platform/gpu/GlContextScope.h"

namespace tzsdk::gpu {
namespace {

struct GlFormat {
  GLenum internalFormat;
  GLenum format;
};

GlFormat glFormat(PixelFormat format) {
  switch (format) {
    case PixelFormat::r8Unorm: return {GL_R8, GL_RED};
    case PixelFormat::rg8Unorm: return {GL_RG8, GL_RG};
    case PixelFormat::rgba8Unorm:
    // Both map to GL RGBA, matching how the header says they are stored.
    case PixelFormat::bgra8Unorm: return {GL_RGBA8, GL_RGBA};
    case PixelFormat::invalid: break;
  }
  // The zero pair for invalid is what glName treats as an unusable format.
  return {0, 0};
}

}  // namespace

Texture::Texture(TextureDescriptor descriptor) : descriptor_(descriptor) {}

Texture::~Texture() {
  if (name_ != 0) {
    if (auto* context = GlContext::shared()) context->release(GlContext::Kind::texture, name_);
  }
}

std::uint32_t Texture::glName() const {
  // A name is made once; a failed attempt leaves name_ at 0, so the next call tries again.
  if (name_ != 0) return name_;
  const GlFormat format = glFormat(descriptor_.pixelFormat);
  const GlContextScope scope;
  // Returns 0 when the scope could not make a context current or the format has no GL equivalent.
  if (!scope || format.internalFormat == 0) return 0;
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  // Immutable storage with one level: size and format are fixed for the texture's life.
  glTexStorage2D(GL_TEXTURE_2D, 1, format.internalFormat, descriptor_.width, descriptor_.height);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  // Any pending GL error, including one left by earlier calls on this context, counts as a failed
  // creation.
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &name);
    return 0;
  }
  name_ = name;
  return name_;
}

bool Texture::replaceRegion(Region region, const void* bytes, std::size_t bytesPerRow) {
  const std::size_t pixelBytes = bytesPerPixel(descriptor_.pixelFormat);
  // Example: for a 64 × 64 rgba8Unorm texture, x 60 with width 8 reaches 68 and is refused.
  // bytesPerRow must be at least 4 × width.
  if (bytes == nullptr || region.x < 0 || region.y < 0 || region.width < 1 ||
      region.height < 1 || region.x + region.width > descriptor_.width ||
      region.y + region.height > descriptor_.height ||
      bytesPerRow < static_cast<std::size_t>(region.width) * pixelBytes) {
    return false;
  }
  const GlContextScope scope;
  if (!scope) return false;
  const GLuint name = glName();
  if (name == 0) return false;
  const GlFormat format = glFormat(descriptor_.pixelFormat);
  glBindTexture(GL_TEXTURE_2D, name);
  const auto* rows = static_cast<const std::uint8_t*>(bytes);
  // GL_UNPACK_ROW_LENGTH counts whole pixels. Example: rgba8Unorm with bytesPerRow 48 gives a row
  // length of 12, while 42 is not a whole number of pixels and goes row by row.
  if (bytesPerRow % pixelBytes == 0) {
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(bytesPerRow / pixelBytes));
    glTexSubImage2D(GL_TEXTURE_2D, 0, region.x, region.y, region.width, region.height,
                    format.format, GL_UNSIGNED_BYTE, rows);
    // Put back to 0 so later uploads on this context read tightly packed rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  } else {
    // One upload per row, each starting row × bytesPerRow bytes into the source.
    for (int row = 0; row < region.height; ++row) {
      glTexSubImage2D(GL_TEXTURE_2D, 0, region.x, region.y + row, region.width, 1, format.format,
                      GL_UNSIGNED_BYTE, rows + static_cast<std::size_t>(row) * bytesPerRow);
    }
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  return glGetError() == GL_NO_ERROR;
}

std::optional<Image> Texture::readRgba() const {
  // Only formats stored as RGBA are read back; r8Unorm and rg8Unorm give none.
  if (!isColorRenderable(descriptor_.pixelFormat)) return std::nullopt;
  GlContext* context = GlContext::shared();
  const GlContextScope scope(context);
  if (!scope) return std::nullopt;
  const GLuint name = glName();
  if (name == 0) return std::nullopt;
  glBindFramebuffer(GL_FRAMEBUFFER, context->scratchFramebuffer());
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
  std::optional<Image> image;
  // An incomplete framebuffer leaves image unset, so none is returned.
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    // Four-byte pixels make GL's packed rows match Image's width × 4 stride.
    image.emplace(descriptor_.width, descriptor_.height);
    // Row 0 of the framebuffer is row 0 of the texture, the top (see Texture's comment).
    glReadPixels(0, 0, descriptor_.width, descriptor_.height, GL_RGBA, GL_UNSIGNED_BYTE,
                 image->bytes().data());
  }
  // Detaching and unbinding keeps the scratch framebuffer from holding on to this texture.
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Any GL error discards the image that was read.
  if (glGetError() != GL_NO_ERROR) return std::nullopt;
  return image;
}

}  // namespace tzsdk::gpu
