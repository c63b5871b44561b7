/*
 * Finds the GLX entry points in a GLX library the process already has loaded, and uses them to
 * release the thread's current GLX context and later make the same one current again. loadedGlx
 * looks up the five functions under a process-wide lock and caches them once all five are found.
 * setAside records the display, drawables and context before releasing the context. restore passes
 * those four values back to glXMakeContextCurrent, so it is meant to follow a setAside that
 * returned a value.
 */
#include "platform/gpu/GlxCurrentContext.h"

#include <GL/glx.h>
#include <dlfcn.h>

#include <mutex>

namespace tzsdk::gpu {
namespace {

// Usable only when all five pointers resolved; a partial set found in one library is never cached.
struct GlxFunctions {
  decltype(&glXGetCurrentContext) currentContext = nullptr;
  decltype(&glXGetCurrentDisplay) currentDisplay = nullptr;
  decltype(&glXGetCurrentDrawable) currentDrawable = nullptr;
  decltype(&glXGetCurrentReadDrawable) currentReadDrawable = nullptr;
  decltype(&glXMakeContextCurrent) makeContextCurrent = nullptr;

  bool complete() const {
    return currentContext && currentDisplay && currentDrawable && currentReadDrawable &&
           makeContextCurrent;
  }
};

template <typename Function>
void find(void* library, const char* name, Function& into) {
  // dlsym yields null for an absent symbol, which complete() then rejects.
  into = reinterpret_cast<Function>(dlsym(library, name));
}

// The GLX of the process, once the application has loaded one (libglvnd's libGLX, or a libGL
// that carries GLX itself); the library keeps a reference to it from then on, so it stays.
const GlxFunctions* loadedGlx() {
  // Both objects are never destroyed, so calls made during static destruction still find them.
  static std::mutex* const mutex = new std::mutex();
  static GlxFunctions* const functions = new GlxFunctions();
  std::lock_guard lock(*mutex);
  // Only a successful search is cached; after a failed one, each call searches again until a GLX
  // library appears.
  if (functions->complete()) return functions;
  for (const char* name : {"libGLX.so.0", "libGL.so.1"}) {
    // RTLD_NOLOAD returns a handle only for a library already in the process. The reference it
    // adds is kept when the library has a full set.
    void* library = dlopen(name, RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    if (library == nullptr) continue;
    GlxFunctions found;
    find(library, "glXGetCurrentContext", found.currentContext);
    find(library, "glXGetCurrentDisplay", found.currentDisplay);
    find(library, "glXGetCurrentDrawable", found.currentDrawable);
    find(library, "glXGetCurrentReadDrawable", found.currentReadDrawable);
    find(library, "glXMakeContextCurrent", found.makeContextCurrent);
    if (found.complete()) {
      *functions = found;
      return functions;
    }
    // This library lacks a full set, so the reference dlopen took is given back.
    dlclose(library);
  }
  return nullptr;
}

}  // namespace

std::optional<GlxCurrentContext> GlxCurrentContext::setAside() {
  const GlxFunctions* glx = loadedGlx();
  if (glx == nullptr) return std::nullopt;
  const GLXContext context = glx->currentContext();
  // No current GLX context: nothing to set aside and nothing changed.
  if (context == nullptr) return std::nullopt;
  GlxCurrentContext previous;
  Display* const display = glx->currentDisplay();
  previous.display_ = display;
  previous.draw_ = glx->currentDrawable();
  previous.read_ = glx->currentReadDrawable();
  previous.context_ = context;
  // On a null display or a refused release, the values recorded above are discarded and none is
  // returned.
  if (display == nullptr || !glx->makeContextCurrent(display, None, None, nullptr)) {
    return std::nullopt;
  }
  return previous;
}

bool GlxCurrentContext::restore() const {
  const GlxFunctions* glx = loadedGlx();
  return glx != nullptr &&
         glx->makeContextCurrent(static_cast<Display*>(display_), draw_, read_,
                                 static_cast<GLXContext>(context_)) == True;
}

}  // namespace tzsdk::gpu
