#pragma once

#include <optional>

#include "platform/gpu/GlContext.h"
#include "platform/gpu/GlxCurrentContext.h"

namespace tzsdk::gpu {

// The library's GL context made current on the GL thread for as long as the scope lives, and
// the thread given back as it was found: the application's EGL context with its draw and read
// surfaces (on whatever display), or its GLX context, or nothing current; and the EGL API it
// had bound. Every entry into GL work holds one, so a toolkit drawing with GL on the same
// thread neither loses its context nor receives the library's calls.
//
// Scopes nest: only the outermost one switches contexts, and none does when the library's
// context is current already. A scope that switches `atFirstUse` (around a draw call that may
// find nothing to draw) switches only when a scope inside it first needs the context, and
// gives the thread back when it ends itself, so the work inside takes one switch or none.
// Inactive (false, nothing changed) without a context, off the GL thread, or when the
// library's context cannot be made current; `refusal()` then says why.
class GlContextScope {
 public:
  enum class Switch { now, atFirstUse };

  explicit GlContextScope(GlContext* context = GlContext::shared(), Switch when = Switch::now);
  ~GlContextScope();
  GlContextScope(const GlContextScope&) = delete;
  GlContextScope& operator=(const GlContextScope&) = delete;

  explicit operator bool() const { return refusal_ == nullptr; }
  const char* refusal() const { return refusal_ != nullptr ? refusal_ : ""; }

 private:
  // What the thread had current when the context was switched.
  struct Previous {
    void* display = nullptr;
    void* draw = nullptr;
    void* read = nullptr;
    void* context = nullptr;
    unsigned api = 0;
    std::optional<GlxCurrentContext> glx;
  };

  // Makes the library's context current unless it is already; false when it cannot be.
  bool switchContexts();
  bool makeLibraryContextCurrent();
  void givePreviousBack();

  GlContext* const context_;
  const char* refusal_ = nullptr;
  bool counted_ = false;   // holds a place in the context's count of open scopes
  bool deferring_ = false;  // the context's scope that switches at first use
  bool switched_ = false;   // this scope gives the thread back when it ends
  Previous previous_;
};

}  // namespace tzsdk::gpu
