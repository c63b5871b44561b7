#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/base/Expected.h"

namespace tzsdk::demo {

// What the figure is drawn over in the window: a checkerboard, or one colour.
struct WindowBackground {
  bool checkerboard = true;
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

// The demo's window options. A window opens when asked for with --window, or when a display is
// there (DISPLAY or WAYLAND_DISPLAY) and --no-window does not refuse it; otherwise the demo
// writes PNG snapshots.
struct WindowOptions {
  static constexpr const char* kUsage =
      "[--window | --no-window] [--background checker|#rrggbb] [--screenshot FILE]";

  enum class Mode { automatic, window, noWindow };
  Mode mode = Mode::automatic;
  WindowBackground background;
  // Written once, as PNG, when the window has first drawn the figure.
  std::optional<std::filesystem::path> screenshot;

  // Takes the window's options out of `argv`, leaving the demo's own; an error names the
  // option that could not be read.
  static Expected<WindowOptions> take(int& argc, char** argv);
  bool wanted() const;
};

}  // namespace tzsdk::demo
