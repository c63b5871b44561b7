#pragma once

#include <optional>

namespace tzsdk::gpu {

// A GLX context that was current on this thread, set aside and later made current again with
// the same display and drawables. The GL dispatch shared by EGL and GLX (libglvnd) refuses to
// make an EGL context current on a thread where a GLX one is, and the other way round, so the
// library's EGL work steps around an application's GLX context this way.
//
// GLX is reached through the copy the application has loaded: the library never loads it, and
// without it in the process there is no GLX context to set aside. Internal to platform/gpu.
class GlxCurrentContext {
 public:
  // Releases the thread's current GLX context; none when there is none (nothing changed).
  static std::optional<GlxCurrentContext> setAside();
  // Makes it current again; false when GLX refuses.
  bool restore() const;

 private:
  GlxCurrentContext() = default;

  void* display_ = nullptr;
  unsigned long draw_ = 0;  // GLXDrawable (an X resource id)
  unsigned long read_ = 0;
  void* context_ = nullptr;
};

}  // namespace tzsdk::gpu
