/*
 * Tests how WindowOptions::take pulls the window options (--window, --no-window, --background,
 * --screenshot) out of a C-style argument list, leaving the demo's own arguments in order or
 * yielding an error message. It also tests how WindowOptions::wanted chooses a window from the
 * mode and the DISPLAY and WAYLAND_DISPLAY variables. The local take builds argv the way main
 * receives it and then reads back what is left. EnvironmentScope sets each case's variables and
 * restores them afterwards.
 */
#include "tools/demo/WindowOptions.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tzsdk::demo {
namespace {

// Sets or removes an environment variable for one scope.
class EnvironmentScope {
 public:
  // The earlier value is saved before anything changes. A null value unsets the variable, so the
  // cases below can tell an absent DISPLAY apart from an empty one.
  EnvironmentScope(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // A saved value is set back, and otherwise the variable is removed, so one case's environment
  // does not reach the next case.
  ~EnvironmentScope() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, not a copy, so the name must outlive the scope; the tests pass
  // string literals.
  const char* name_;
  std::optional<std::string> old_;
};

struct Taken {
  std::optional<WindowOptions> options;
  std::string error;
  std::vector<std::string> left;
};

// The vector is taken by value because argv points into these strings' own buffers. The program
// name at index 0 and the trailing nullptr match what main receives.
Taken take(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "tzsdk-demo");
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(arguments.size());
  auto options = WindowOptions::take(argc, argv.data());
  Taken taken;
  if (options) {
    taken.options = *options;
  } else {
    taken.error = options.error();
  }
  // This starts at 1 to skip the program name and stops at argc as it stands after the call, so it
  // reads only what take left in argv.
  for (int i = 1; i < argc; ++i) taken.left.emplace_back(argv[i]);
  return taken;
}

TEST(WindowOptions, TakesItsOwnOptionsAndLeavesTheDemosInOrder) {
  const auto taken = take({"--out", "dir", "--window", "--background", "#A0b1C2", "--project",
                           "p", "--screenshot", "shot.png"});
  ASSERT_TRUE(taken.options) << taken.error;
  // Nine arguments go in and five are taken: --window, plus --background and --screenshot with
  // their values. The demo's --out dir --project p stay in their order.
  EXPECT_EQ(taken.left, (std::vector<std::string>{"--out", "dir", "--project", "p"}));
  EXPECT_EQ(taken.options->mode, WindowOptions::Mode::window);
  EXPECT_FALSE(taken.options->background.checkerboard);
  // The mixed-case "#A0b1C2" shows that hex digits are read in either case, so A0 gives 0xa0.
  EXPECT_EQ(taken.options->background.red, 0xa0);
  EXPECT_EQ(taken.options->background.green, 0xb1);
  EXPECT_EQ(taken.options->background.blue, 0xc2);
  EXPECT_EQ(taken.options->screenshot, std::filesystem::path("shot.png"));

  const auto plain = take({"--no-window", "--background", "checker"});
  ASSERT_TRUE(plain.options);
  EXPECT_TRUE(plain.left.empty());
  EXPECT_EQ(plain.options->mode, WindowOptions::Mode::noWindow);
  EXPECT_TRUE(plain.options->background.checkerboard);
  EXPECT_FALSE(plain.options->screenshot);
}

TEST(WindowOptions, AnOptionThatCannotBeReadIsAnError) {
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"--background", "red"}, "--background takes checker or #rrggbb, not red"},
      {{"--background", "#12345"}, "--background takes checker or #rrggbb, not #12345"},
      {{"--background", "#12345g"}, "--background takes checker or #rrggbb, not #12345g"},
      {{"--background"}, "--background needs a value"},
      {{"--out", "d", "--screenshot"}, "--screenshot needs a value"},
  };
  for (const auto& c : cases) {
    const auto taken = take(c.arguments);
    EXPECT_FALSE(taken.options);
    EXPECT_EQ(taken.error, c.error);
  }
}

// Unset and empty variables both mean no display. An explicit mode wins over the environment both
// ways: window with no display, and noWindow with both set.
TEST(WindowOptions, AWindowOpensWhenAskedForOrWhenADisplayIsThere) {
  const struct {
    const char* display;
    const char* wayland;
    WindowOptions::Mode mode;
    bool wanted;
  } cases[] = {
      {nullptr, nullptr, WindowOptions::Mode::automatic, false},
      {"", "", WindowOptions::Mode::automatic, false},
      {":0", nullptr, WindowOptions::Mode::automatic, true},
      {nullptr, "wayland-0", WindowOptions::Mode::automatic, true},
      {nullptr, nullptr, WindowOptions::Mode::window, true},
      {":0", "wayland-0", WindowOptions::Mode::noWindow, false},
  };
  for (const auto& c : cases) {
    const EnvironmentScope display("DISPLAY", c.display);
    const EnvironmentScope wayland("WAYLAND_DISPLAY", c.wayland);
    WindowOptions options;
    options.mode = c.mode;
    EXPECT_EQ(options.wanted(), c.wanted)
        << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-");
  }
}

}  // namespace
}  // namespace tzsdk::demo
