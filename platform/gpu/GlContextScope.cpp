#include "platform/gpu/GlContextScope.h"

#include <EGL/egl.h>

namespace tzsdk::gpu {

GlContextScope::GlContextScope(GlContext* context, Switch when) : context_(context) {
  if (context_ == nullptr) {
    refusal_ = "no GL context";
    return;
  }
  if (!context_->isGlThread()) {
    refusal_ = "not on the GL thread";
    return;
  }
  if (when == Switch::atFirstUse) {
    // Inside another scope the switch is that scope's business.
    if (context_->scopeDepth_ == 0 && context_->deferringScope_ == nullptr) {
      context_->deferringScope_ = this;
      deferring_ = true;
    }
    return;
  }
  if (context_->scopeDepth_ == 0) {
    GlContextScope& owner =
        context_->deferringScope_ != nullptr ? *context_->deferringScope_ : *this;
    if (!owner.switched_ && !owner.switchContexts()) {
      refusal_ = "the GL context could not be made current";
      return;
    }
    context_->deleteDropped();
  }
  ++context_->scopeDepth_;
  counted_ = true;
}

GlContextScope::~GlContextScope() {
  if (counted_) --context_->scopeDepth_;
  if (deferring_) context_->deferringScope_ = nullptr;
  if (switched_) givePreviousBack();
}

bool GlContextScope::switchContexts() {
  previous_.api = eglQueryAPI();
  previous_.context = eglGetCurrentContext();
  if (previous_.context == context_->context_ && previous_.api == EGL_OPENGL_ES_API) {
    return true;  // current already: nothing to give back
  }
  previous_.display = eglGetCurrentDisplay();
  previous_.draw = eglGetCurrentSurface(EGL_DRAW);
  previous_.read = eglGetCurrentSurface(EGL_READ);
  if (!makeLibraryContextCurrent()) {
    givePreviousBack();
    return false;
  }
  switched_ = true;
  return true;
}

bool GlContextScope::makeLibraryContextCurrent() {
  // Some implementations keep one current context per API; the library's is OpenGL ES.
  if (previous_.api != EGL_OPENGL_ES_API) eglBindAPI(EGL_OPENGL_ES_API);
  const auto makeCurrent = [this] {
    return eglMakeCurrent(context_->display_, EGL_NO_SURFACE, EGL_NO_SURFACE,
                          context_->context_) == EGL_TRUE;
  };
  if (makeCurrent()) return true;
  // No EGL context current, yet EGL refuses: a GLX context holds the thread.
  if (previous_.context != EGL_NO_CONTEXT) return false;
  previous_.glx = GlxCurrentContext::setAside();
  return previous_.glx && makeCurrent();
}

void GlContextScope::givePreviousBack() {
  if (previous_.context == EGL_NO_CONTEXT) {
    // Nothing was current, so nothing stays current: the application may make any context of
    // its own current afterwards, a GLX one included (which an EGL one left current forbids).
    eglMakeCurrent(context_->display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  } else if (previous_.context != context_->context_) {
    eglMakeCurrent(previous_.display, previous_.draw, previous_.read, previous_.context);
  }
  if (previous_.glx) previous_.glx->restore();
  if (previous_.api != EGL_OPENGL_ES_API) eglBindAPI(previous_.api);
}

}  // namespace tzsdk::gpu
