/*
 * Brings up the one EGL and OpenGL ES 3 context, preferring Mesa's surfaceless platform and
 * requiring surfaceless contexts. It then reads limits and sets pixel-store state inside a scope.
 * GL names dropped off the GL thread are queued under a mutex, and the next scope that switches in
 * deletes them. An atomic flag lets scopes skip the lock when nothing is queued. The scratch
 * framebuffer and vertex array are made on first use and reused.
 */
#include "platform/gpu/GlContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>

#include "platform/gpu/GlContextScope.h"

namespace tzsdk::gpu {
namespace {

// Matches whole space-separated tokens only. Searching for `EGL_KHR_foo` in `EGL_KHR_foo_bar
// EGL_KHR_foo` skips the first hit because `_` follows it, then matches the second.
bool hasExtension(const char* list, std::string_view name) {
  if (list == nullptr) return false;
  std::string_view all(list);
  std::size_t at = 0;
  while ((at = all.find(name, at)) != std::string_view::npos) {
    const std::size_t end = at + name.size();
    if ((at == 0 || all[at - 1] == ' ') && (end == all.size() || all[end] == ' ')) return true;
    at = end;
  }
  return false;
}

std::string eglFailure(std::string_view step) {
  char code[16];
  // Called right after the failing EGL call, since eglGetError reports this thread's latest EGL
  // error.
  std::snprintf(code, sizeof code, "0x%04x", static_cast<unsigned>(eglGetError()));
  return std::string(step) + " failed (EGL error " + code + ")";
}

std::string& creationErrorText() {
  static std::string* const text = new std::string();
  return *text;
}

}  // namespace

// The first call creates the context and makes the calling thread the GL thread, which the
// constructor captures. A failed creation is not retried.
GlContext* GlContext::shared() {
  // Made once and never torn down: EGL teardown during process exit races with the driver's
  // own threads, and nothing is gained by it.
  static GlContext* const context = create(creationErrorText());
  return context;
}

// Calls shared() first so that creation has filled in the text.
std::string GlContext::creationError() {
  shared();
  return creationErrorText();
}

GlContext::GlContext(void* display, void* context)
    : display_(display), context_(context), glThread_(std::this_thread::get_id()) {}

GlContext* GlContext::create(std::string& error) {
  const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  EGLDisplay display = EGL_NO_DISPLAY;
  if (hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
    display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  }
  // Falls back to the default display when the surfaceless platform is absent or gives no display.
  if (display == EGL_NO_DISPLAY) display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (display == EGL_NO_DISPLAY) {
    error = "no EGL display";
    return nullptr;
  }
  EGLint major = 0;
  EGLint minor = 0;
  if (eglInitialize(display, &major, &minor) != EGL_TRUE) {
    error = eglFailure("eglInitialize");
    return nullptr;
  }
  const char* displayExtensions = eglQueryString(display, EGL_EXTENSIONS);
  // The context is made current with no surfaces, which needs this extension.
  if (!hasExtension(displayExtensions, "EGL_KHR_surfaceless_context")) {
    error = "EGL_KHR_surfaceless_context is not available";
    return nullptr;
  }
  // The API the thread had bound (an application may use desktop GL through EGL) is bound
  // again once the context is made.
  const EGLenum boundApi = eglQueryAPI();
  // Binding is skipped when ES is bound already. A binding failure ends creation before any
  // context exists.
  if (boundApi != EGL_OPENGL_ES_API && eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE) {
    error = eglFailure("eglBindAPI");
    return nullptr;
  }
  const auto context = [&]() -> EGLContext {
    EGLConfig config = EGL_NO_CONFIG_KHR;
    // Without no-config contexts, any config that can render ES 3 is chosen; with them, the
    // context is created with no config.
    if (!hasExtension(displayExtensions, "EGL_KHR_no_config_context")) {
      const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
      EGLint count = 0;
      if (eglChooseConfig(display, wanted, &config, 1, &count) != EGL_TRUE || count < 1) {
        error = eglFailure("eglChooseConfig");
        return EGL_NO_CONTEXT;
      }
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0,
                                 EGL_NONE};
    EGLContext made = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
    if (made == EGL_NO_CONTEXT) error = eglFailure("eglCreateContext (OpenGL ES 3)");
    return made;
  }();
  // The previous API is bound again whether or not the context was made.
  if (boundApi != EGL_OPENGL_ES_API) eglBindAPI(boundApi);
  if (context == EGL_NO_CONTEXT) return nullptr;

  std::unique_ptr<GlContext> made(new GlContext(display, context));
  // The queries below need the context current. If it cannot be made current, the EGL context is
  // destroyed and `made` frees the wrapper.
  const GlContextScope scope(made.get());
  if (!scope) {
    error = scope.refusal();
    eglDestroyContext(display, context);
    return nullptr;
  }
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &made->maxTextureSize_);
  GLint viewport[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
  // Keeps the smaller of the two viewport limits, so one value bounds both width and height.
  made->maxViewportDimension_ = std::min(viewport[0], viewport[1]);
  glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &made->uniformBufferOffsetAlignment_);
  // A reading below 1 falls back to 256, the field's default.
  if (made->uniformBufferOffsetAlignment_ < 1) made->uniformBufferOffsetAlignment_ = 256;
  if (const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) {
    made->rendererName_ = renderer;
  }
  // Rows of CPU memory are tightly described by the caller; never pad them.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Released only after every step succeeded; the object lives for the rest of the process.
  return made.release();
}

void GlContext::deleteDropped() {
  // The acquire load pairs with the release stores, so a true flag also shows the queued names.
  if (!hasGarbage_.load(std::memory_order_acquire)) return;
  std::vector<std::pair<Kind, std::uint32_t>> dropped;
  {
    std::lock_guard lock(garbageMutex_);
    // Swaps under the lock and deletes after it, so other threads can keep queuing while the GL
    // calls run.
    dropped.swap(garbage_);
    hasGarbage_.store(false, std::memory_order_release);
  }
  for (const auto& [kind, name] : dropped) deleteNow(kind, name);
}

void GlContext::release(Kind kind, std::uint32_t name) {
  // Name 0 is GL's null object, so nothing is deleted or queued.
  if (name == 0) return;
  // On the GL thread a scope makes the context current and the name is deleted at once. Off that
  // thread, or when the scope is refused, the name waits in the queue.
  if (isGlThread()) {
    if (const GlContextScope scope(this); scope) {
      deleteNow(kind, name);
      return;
    }
  }
  std::lock_guard lock(garbageMutex_);
  garbage_.emplace_back(kind, name);
  hasGarbage_.store(true, std::memory_order_release);
}

void GlContext::deleteNow(Kind kind, std::uint32_t name) {
  const GLuint n = name;
  switch (kind) {
    case Kind::buffer: glDeleteBuffers(1, &n); break;
    case Kind::texture: glDeleteTextures(1, &n); break;
    case Kind::framebuffer: glDeleteFramebuffers(1, &n); break;
    case Kind::vertexArray: glDeleteVertexArrays(1, &n); break;
    case Kind::program: glDeleteProgram(n); break;
    case Kind::shader: glDeleteShader(n); break;
  }
}

std::uint32_t GlContext::scratchFramebuffer() {
  // Made on first use inside a scope and kept for the context's lifetime; 0 means not made yet.
  if (framebuffer_ == 0) {
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    framebuffer_ = name;
  }
  return framebuffer_;
}

std::uint32_t GlContext::emptyVertexArray() {
  if (vertexArray_ == 0) {
    GLuint name = 0;
    glGenVertexArrays(1, &name);
    vertexArray_ = name;
  }
  return vertexArray_;
}

}  // namespace tzsdk::gpu
