#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/base/Expected.h"
#include "platform/ui/View.h"
#include "tools/demo/WindowOptions.h"

namespace tzsdk::demo {

// Shows a host view live in a window, the way an application shows it in its toolkit's window.
// A repeating timer on the library's main queue ticks at the display's refresh rate; each tick
// handles the window's events, reads the host view's picture through a ViewPictureReader (which
// composes it again only when the stream brought a new frame), uploads a changed picture to a
// texture and draws it over the background, scaled to fit the window with its aspect kept.
// A host view as large as `size()` at `scale()` fills the window pixel for pixel.
//
// SDL2 with its software renderer: the library's OpenGL ES context stays current on the main
// thread for good, so a GL renderer of SDL's, which would make its own context current there,
// is not used. Main thread only.
class DemoWindow {
 public:
  struct Handlers {
    std::function<void(char key)> key;            // a letter or ' ' pressed
    std::function<void()> close;                  // the window closed
    std::function<std::string()> title;           // asked at each tick, shown when it changes
    std::function<void(const std::string&)> say;  // a line for the demo's output
  };

  static Expected<std::unique_ptr<DemoWindow>> open(const WindowOptions& options,
                                                    Handlers handlers);
  ~DemoWindow();
  DemoWindow(const DemoWindow&) = delete;
  DemoWindow& operator=(const DemoWindow&) = delete;

  // The window's size in points, and its pixels per point (its renderer's output size over it).
  ui::Size size() const;
  double scale() const;

  // Shows `host` from the next tick on.
  void show(std::shared_ptr<const ui::View> host);

 private:
  struct State;
  explicit DemoWindow(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;  // the timer's tick holds it weakly
};

}  // namespace tzsdk::demo
