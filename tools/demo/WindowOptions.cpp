/*
 * Splits the window options out of the command line and decides whether a window is wanted, from
 * the flags or, by default, from the display environment variables.
 */
#include "tools/demo/WindowOptions.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace tzsdk::demo {
namespace {

std::optional<WindowBackground> parseBackground(std::string_view text) {
  if (text == "checker") return WindowBackground{};
  // Otherwise it must be # and six hex digits of either case, two per channel: #FF8000 gives red
  // 255, green 128, blue 0.
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  std::uint8_t channels[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    int value = 0;
    for (const char c : text.substr(1 + 2 * i, 2)) {
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return std::nullopt;
      value = value * 16 + digit;
    }
    channels[i] = static_cast<std::uint8_t>(value);
  }
  return WindowBackground{false, channels[0], channels[1], channels[2]};
}

bool set(const char* variable) {
  const char* value = std::getenv(variable);
  // A variable set to the empty string counts as unset.
  return value != nullptr && *value != '\0';
}

}  // namespace

Expected<WindowOptions> WindowOptions::take(int& argc, char** argv) {
  WindowOptions options;
  // argv is compacted in place behind argv[0]: demo --window --out d leaves demo --out d with argc
  // 3. A repeated option's last value wins.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--window") {
      options.mode = Mode::window;
    } else if (arg == "--no-window") {
      options.mode = Mode::noWindow;
    } else if (arg == "--background" || arg == "--screenshot") {
      if (i + 1 >= argc) return unexpected(std::string(arg) + " needs a value");
      const std::string_view value = argv[++i];
      if (arg == "--screenshot") {
        options.screenshot = std::filesystem::path(value);
      } else if (const auto background = parseBackground(value)) {
        options.background = *background;
      } else {
        return unexpected("--background takes checker or #rrggbb, not " + std::string(value));
      }
    } else {
      argv[kept++] = argv[i];  // the demo's own option (or its value)
    }
  }
  argc = kept;
  return options;
}

bool WindowOptions::wanted() const {
  switch (mode) {
    case Mode::window:
      return true;
    case Mode::noWindow:
      return false;
    case Mode::automatic:
      break;
  }
  // Only the automatic mode looks at the environment.
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

}  // namespace tzsdk::demo
