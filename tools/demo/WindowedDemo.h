#pragma once

#include <tzsdk/OrvTzConfig.h>

#include <cstddef>
#include <memory>
#include <string>

#include "platform/base/Expected.h"
#include "platform/ui/View.h"
#include "tools/demo/DemoDelegate.h"
#include "tools/demo/DemoWindow.h"
#include "tools/demo/WindowOptions.h"

namespace tzsdk::demo {

// The demo with a window: one session shown live in a DemoWindow, driven from the keyboard.
//   t      the virtual human says a sentence
//   space  interrupts it
//   m      starts or stops speech recognition (microphone, or TZSDK_ASR_AUDIO_FILE)
//   q      (or closing the window) ends the session and destroys the library
// The window's title shows the state (0-5) and the latest delegate call. The host view is the
// window's size in points at the window's scale, so the library fits the figure into the window
// pixel for pixel when the stream reports its size; a window resized later fits that picture
// with its aspect kept.
class WindowedDemo {
 public:
  static Expected<std::unique_ptr<WindowedDemo>> open(const WindowOptions& options,
                                                      DemoDelegate& delegate);

  // Runs the session until the user ends it. True when everything ended cleanly.
  bool run(const OrvTzConfig& config, const std::string& project);

 private:
  explicit WindowedDemo(DemoDelegate& delegate) : delegate_(delegate) {}
  void onKey(char key);
  void quit();
  std::string title() const;

  DemoDelegate& delegate_;
  std::unique_ptr<DemoWindow> window_;
  std::shared_ptr<ui::View> host_ = ui::View::make();
  bool quitting_ = false;
  bool recognising_ = false;
  std::size_t sentences_ = 0;
};

}  // namespace tzsdk::demo
