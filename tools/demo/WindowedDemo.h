#pragma once

#include <tzsdk/OrvTzConfig.h>

#include <cstddef>
#include <memory>
#include <string>

#include "platform/base/Expected.h"
#include "platform/ui/View.h"
#include "tools/demo/DemoDelegate.h"
#include "tools/demo/DemoWindow.h"
#include "tools/demo/RecordingWatch.h"
#include "tools/demo/WindowOptions.h"

namespace tzsdk::demo {

// The demo with a window: one session shown live in a DemoWindow, driven from the keyboard.
//   t      the virtual human says a sentence
//   space  interrupts it
//   m      starts speech recognition (microphone, or TZSDK_ASR_AUDIO_FILE), or stops the one
//          under way: it follows the recording's real state, which may end by itself (no
//          microphone, a service error; the reason is printed and shown in the title)
//   q      (or closing the window, or SIGINT / SIGTERM through `quit`) ends the session and
//          destroys the library
// The window's title shows the state (0-5), the latest delegate call and speech recognition's
// state. The host view is the
// window's size in points at the window's scale, so the library fits the figure into the window
// pixel for pixel when the stream reports its size; a window resized later fits that picture
// with its aspect kept.
class WindowedDemo {
 public:
  // `speech` is installed before the library is initialised and outlives the demo.
  static Expected<std::unique_ptr<WindowedDemo>> open(const WindowOptions& options,
                                                      DemoDelegate& delegate, RecordingWatch& speech);
  ~WindowedDemo();
  WindowedDemo(const WindowedDemo&) = delete;
  WindowedDemo& operator=(const WindowedDemo&) = delete;

  // Runs the session until the user ends it. True when everything ended cleanly.
  bool run(const OrvTzConfig& config, const std::string& project);
  // Ends the session as the q key does.
  void quit();

 private:
  WindowedDemo(DemoDelegate& delegate, RecordingWatch& speech) : delegate_(delegate), speech_(speech) {}
  void onKey(char key);
  void toggleSpeech();
  void speechEnded(const RecordingWatch::Ended& end);
  std::string title() const;

  DemoDelegate& delegate_;
  RecordingWatch& speech_;
  std::unique_ptr<DemoWindow> window_;
  std::shared_ptr<ui::View> host_ = ui::View::make();
  bool quitting_ = false;
  std::string speechShown_;  // speech recognition's state in the title; empty when idle
  std::size_t sentences_ = 0;
};

}  // namespace tzsdk::demo
