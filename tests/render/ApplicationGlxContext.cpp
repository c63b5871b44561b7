/*
 * Opens an X display, picks a pbuffer-capable RGBA config with 8-bit colour channels, and creates
 * a side × side pbuffer and a context on it, all owned by one Handles object. The object is then
 * made current with the pbuffer as both draw and read drawable, released, or compared with what
 * GLX reports current. An early return in open() drops the Handles, so its destructor frees
 * whatever was already created.
 */
#include "render/ApplicationGlxContext.h"

#include <GL/glx.h>

#include <sstream>

namespace tzsdk::test {

struct ApplicationGlxContext::Handles {
  Display* display = nullptr;
  GLXPbuffer pbuffer = None;
  GLXContext context = nullptr;

  ~Handles() {
    if (display == nullptr) return;
    // The context is released first when it is current on this thread, because it is destroyed
    // next; the display closes last since the pbuffer and context belong to it.
    if (glXGetCurrentContext() == context) glXMakeContextCurrent(display, None, None, nullptr);
    if (context != nullptr) glXDestroyContext(display, context);
    if (pbuffer != None) glXDestroyPbuffer(display, pbuffer);
    XCloseDisplay(display);
  }
};

std::unique_ptr<ApplicationGlxContext> ApplicationGlxContext::open(const std::string& displayName,
                                                                   int side) {
  auto handles = std::make_unique<Handles>();
  handles->display = XOpenDisplay(displayName.c_str());
  if (handles->display == nullptr) return nullptr;
  const int wanted[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                        GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};
  int count = 0;
  GLXFBConfig* configs =
      glXChooseFBConfig(handles->display, DefaultScreen(handles->display), wanted, &count);
  if (configs == nullptr) return nullptr;
  // Only the first matching config is used; with zero matches the pbuffer and context stay unset
  // and the check below returns null.
  if (count > 0) {
    const int size[] = {GLX_PBUFFER_WIDTH, side, GLX_PBUFFER_HEIGHT, side, None};
    handles->pbuffer = glXCreatePbuffer(handles->display, configs[0], size);
    handles->context =
        glXCreateNewContext(handles->display, configs[0], GLX_RGBA_TYPE, nullptr, True);
  }
  XFree(configs);
  if (handles->pbuffer == None || handles->context == nullptr) return nullptr;
  return std::unique_ptr<ApplicationGlxContext>(new ApplicationGlxContext(std::move(handles)));
}

ApplicationGlxContext::ApplicationGlxContext(std::unique_ptr<Handles> handles)
    : handles_(std::move(handles)) {}

ApplicationGlxContext::~ApplicationGlxContext() = default;

bool ApplicationGlxContext::makeCurrent() {
  return glXMakeContextCurrent(handles_->display, handles_->pbuffer, handles_->pbuffer,
                               handles_->context) == True;
}

void ApplicationGlxContext::release() {
  glXMakeContextCurrent(handles_->display, None, None, nullptr);
}

std::string ApplicationGlxContext::differenceFromCurrent() const {
  const GLXContext context = glXGetCurrentContext();
  Display* const display = glXGetCurrentDisplay();
  const GLXDrawable draw = glXGetCurrentDrawable();
  const GLXDrawable read = glXGetCurrentReadDrawable();
  // All four values must match; the right context bound to another drawable still yields a
  // description rather than an empty string.
  if (context == handles_->context && display == handles_->display && draw == handles_->pbuffer &&
      read == handles_->pbuffer) {
    return {};
  }
  std::ostringstream out;
  out << "GLX reports context " << static_cast<const void*>(context) << " (the application's "
      << static_cast<const void*>(handles_->context) << "), display "
      << static_cast<const void*>(display) << ", draw " << draw << ", read " << read
      << " (pbuffer " << handles_->pbuffer << ")";
  return out.str();
}

}  // namespace tzsdk::test
