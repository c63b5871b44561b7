#pragma once

#include <memory>
#include <string>

namespace tzsdk::test {

// An application's own GLX context on a pbuffer of an X server, as SDL or GTK 3 keep one on
// X11. X11's headers stay in its source file: their macros clash with GoogleTest's names.
class ApplicationGlxContext {
 public:
  // None when the display cannot be opened or GLX gives no pbuffer context.
  static std::unique_ptr<ApplicationGlxContext> open(const std::string& displayName, int side);
  ~ApplicationGlxContext();
  ApplicationGlxContext(const ApplicationGlxContext&) = delete;
  ApplicationGlxContext& operator=(const ApplicationGlxContext&) = delete;

  // Current on this thread with the pbuffer to draw into and read from.
  bool makeCurrent();
  void release();
  // Empty when GLX reports this context, its display and its pbuffer current on this thread;
  // otherwise what it reports.
  std::string differenceFromCurrent() const;

 private:
  struct Handles;
  explicit ApplicationGlxContext(std::unique_ptr<Handles> handles);
  std::unique_ptr<Handles> handles_;
};

}  // namespace tzsdk::test
