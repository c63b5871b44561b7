// The demo in a window on a virtual X server (Xvfb), driven as a user drives it: xdotool
// resizes the window and presses keys, xwd reads what the server shows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "demo/DemoInterruption.h"
#include "support/ChildProcess.h"
#include "platform/gpu/Image.h"
#include "support/TempDir.h"
#include "support/TestWav.h"

namespace tzsdk::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kTimeout = 30s;

// The simulated figure's colours (its skin, its shirt), within what video coding and scaling
// leave of them.
constexpr gpu::Rgba kSkin{236, 188, 156, 255};
constexpr gpu::Rgba kShirt{40, 92, 204, 255};
constexpr int kFigureTolerance = 24;

bool near(gpu::Rgba actual, gpu::Rgba expected, int tolerance) {
  return std::abs(actual.red - expected.red) <= tolerance &&
         std::abs(actual.green - expected.green) <= tolerance &&
         std::abs(actual.blue - expected.blue) <= tolerance;
}

std::string describe(gpu::Rgba c) {
  return "(" + std::to_string(c.red) + ", " + std::to_string(c.green) + ", " +
         std::to_string(c.blue) + ")";
}

// An xwd dump of a window, as Xvfb's 24-bit screens make it (32 bits a pixel, 8 a channel).
std::optional<gpu::Image> readXwd(const std::string& bytes) {
  constexpr std::size_t kHeaderFields = 25;
  if (bytes.size() < kHeaderFields * 4) return std::nullopt;
  const auto field = [&](std::size_t i) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + i * 4;
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
  };
  const std::uint32_t headerSize = field(0);
  const std::uint32_t format = field(2);  // 2: ZPixmap
  const int width = static_cast<int>(field(4));
  const int height = static_cast<int>(field(5));
  const bool leastSignificantFirst = field(7) == 0;
  const std::uint32_t bitsPerPixel = field(11);
  const std::size_t bytesPerLine = field(12);
  const std::uint32_t colours = field(19);
  if (format != 2 || bitsPerPixel != 32 || field(14) != 0xff0000 || field(15) != 0xff00 ||
      field(16) != 0xff || width <= 0 || height <= 0) {
    return std::nullopt;
  }
  const std::size_t start = headerSize + std::size_t{colours} * 12;  // 12 bytes a colour entry
  if (bytes.size() < start + bytesPerLine * static_cast<std::size_t>(height)) return std::nullopt;
  gpu::Image image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + start +
                      bytesPerLine * static_cast<std::size_t>(y) + static_cast<std::size_t>(x) * 4;
      const std::uint32_t value = leastSignificantFirst
                                      ? std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 |
                                            std::uint32_t{p[1]} << 8 | p[0]
                                      : std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                            std::uint32_t{p[2]} << 8 | p[3];
      image.setPixel(x, y,
                     {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                      static_cast<std::uint8_t>(value), 255});
    }
  }
  return image;
}

struct Rect {
  int x, y, width, height;
};

// Where the figure must be in a window picture whose figure fills `rect` (a 360 × 640 picture
// scaled to fit), and where only the background shows.
void expectFigureOverBackground(const gpu::Image& image, Rect rect,
                                const std::function<bool(gpu::Rgba)>& isBackground,
                                const std::vector<std::pair<int, int>>& backgroundPoints) {
  const auto at = [&](double fx, double fy) {
    return image.pixel(rect.x + static_cast<int>(fx * rect.width),
                       rect.y + static_cast<int>(fy * rect.height));
  };
  const gpu::Rgba neck = at(0.5, 0.455);
  EXPECT_TRUE(near(neck, kSkin, kFigureTolerance)) << "the neck: " << describe(neck);
  const gpu::Rgba shirt = at(0.5, 0.9);
  EXPECT_TRUE(near(shirt, kShirt, kFigureTolerance)) << "the shirt: " << describe(shirt);
  for (const auto& [fx, fy] :
       std::vector<std::pair<double, double>>{{0.03, 0.03}, {0.97, 0.03}, {0.02, 0.99}}) {
    const gpu::Rgba around = at(fx, fy);
    EXPECT_TRUE(isBackground(around))
        << "around the figure at (" << fx << ", " << fy << "): " << describe(around);
  }
  for (const auto& [x, y] : backgroundPoints) {
    EXPECT_TRUE(isBackground(image.pixel(x, y)))
        << "beside the figure at (" << x << ", " << y << "): " << describe(image.pixel(x, y));
  }
}

class DemoInAWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "xwd"}) {
      if (findProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
    }
    // A display number no other server holds, chosen by Xvfb and written when it is ready.
    xvfb_ = ChildProcess::start(
        {"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    ASSERT_TRUE(xvfb_);
    const auto number = xvfb_->waitForLine("", kTimeout);
    ASSERT_TRUE(number) << "Xvfb did not start";
    display_ = ":" + *number;
  }

  // The demo in a window on the virtual display, without sound.
  std::unique_ptr<ChildProcess> startDemo(std::vector<std::string> arguments) {
    std::string lsan = "LSAN_OPTIONS=suppressions=" TZSDK_LSAN_SUPPRESSIONS;
    if (const char* own = std::getenv("LSAN_OPTIONS")) lsan += std::string(":") + own;
    arguments.insert(arguments.begin(), {TZSDK_DEMO_PROGRAM, "--window", "--out", out()});
    return ChildProcess::start(arguments, {"DISPLAY=" + display_, "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=x11",
                                           "TZSDK_LOG_DIR=" + (dir_.path() / "log").string(),
                                           "TZSDK_AUDIO_OUTPUT=none", lsan});
  }
  // Where the demo would write PNG snapshots; a window run writes none.
  std::string out() const { return (dir_.path() / "png").string(); }
  // The demo's window, focused for the keys to come.
  std::string focusedWindow(const ChildProcess& demo) {
    const std::string window = x11({"xdotool", "search", "--sync", "--pid", std::to_string(demo.pid())});
    const std::string id = window.substr(0, window.find('\n'));
    if (!id.empty()) x11({"xdotool", "windowfocus", "--sync", id});
    return id;
  }

  // A tool of the X server's user, run to its end; its output.
  std::string x11(const std::vector<std::string>& argv) {
    const auto out = ChildProcess::run(argv, kTimeout, {"DISPLAY=" + display_});
    EXPECT_TRUE(out) << argv[0] << " " << argv[1] << " failed";
    return out.value_or("");
  }

  std::unique_ptr<ChildProcess> xvfb_;
  std::string display_;
  TempDir dir_;
};

TEST_F(DemoInAWindow, ShowsTheFigureOverItsBackgroundKeepsItsAspectObeysItsKeysAndEndsCleanly) {
  struct Case {
    const char* name;
    const char* background;
    std::function<bool(gpu::Rgba)> isBackground;
  };
  const auto grey = [](gpu::Rgba c) {
    return c.red == c.green && c.green == c.blue &&
           (near(c, {204, 204, 204, 255}, 4) || near(c, {153, 153, 153, 255}, 4));
  };
  const std::vector<Case> cases = {
      {"colour", "#30c030",
       [](gpu::Rgba c) {
         return near(c, {48, 192, 48, 255}, 4);
       }},
      {"checkerboard", "checker", grey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto shot = dir_.path() / (std::string("window-") + c.name + ".png");
    std::string lsan = "LSAN_OPTIONS=suppressions=" TZSDK_LSAN_SUPPRESSIONS;
    if (const char* own = std::getenv("LSAN_OPTIONS")) lsan += std::string(":") + own;
    const auto demo = ChildProcess::start(
        {TZSDK_DEMO_PROGRAM, "--window", "--background", c.background, "--screenshot",
         shot.string(), "--out", (dir_.path() / "png").string()},
        {"DISPLAY=" + display_, "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=x11",
         "TZSDK_LOG_DIR=" + (dir_.path() / "log").string(), "TZSDK_AUDIO_OUTPUT=none", lsan});
    ASSERT_TRUE(demo);

    // Its own read-back, once it has drawn the figure: the window 360 × 640 pixels, the
    // figure filling it over the background.
    ASSERT_TRUE(demo->waitForLine("-- screenshot " + shot.string(), kTimeout)) << demo->output();
    const auto first = gpu::Image::loadPng(shot);
    ASSERT_TRUE(first) << first.error();
    ASSERT_EQ(first->width(), 360);
    ASSERT_EQ(first->height(), 640);
    expectFigureOverBackground(*first, {0, 0, 360, 640}, c.isBackground, {});

    const std::string window =
        x11({"xdotool", "search", "--sync", "--pid", std::to_string(demo->pid())});
    ASSERT_FALSE(window.empty());
    const std::string id = window.substr(0, window.find('\n'));
    const std::string title = x11({"xdotool", "getwindowname", id});
    EXPECT_TRUE(title.starts_with("tzsdk-demo · state ") &&
                title.find(" · tzSdkOn") != std::string::npos)
        << "the state and the latest delegate call: " << title;

    // Wider than tall: the figure keeps its aspect in the middle, the background on both sides.
    x11({"xdotool", "windowsize", "--sync", id, "720", "400"});
    ASSERT_TRUE(demo->waitForLine("-- window shows 720 x 400 pixels", kTimeout)) << demo->output();
    const auto shown = readXwd(x11({"xwd", "-silent", "-id", id}));
    ASSERT_TRUE(shown) << "xwd gave no 32-bit picture";
    ASSERT_EQ(shown->width(), 720);
    ASSERT_EQ(shown->height(), 400);
    // 360 × 640 scaled by 400 / 640: 225 × 400, centred.
    expectFigureOverBackground(*shown, {247, 0, 225, 400}, c.isBackground, {{60, 200}, {660, 200}});

    // The keys, then q.
    x11({"xdotool", "windowfocus", "--sync", id});
    const std::vector<std::pair<const char*, const char*>> keys = {{"t", "-- talk 今天天气不错"},
                                                                   {"space", "-- breakTalking"},
                                                                   {"m", "-- openAsr"},
                                                                   {"m", "-- stopAsr"},
                                                                   {"q", "-- quit"}};
    for (const auto& [key, answer] : keys) {
      x11({"xdotool", "key", key});
      ASSERT_TRUE(demo->waitForLine(answer, kTimeout)) << key << "\n" << demo->output();
    }
    const auto status = demo->waitForExit(kTimeout);
    ASSERT_TRUE(status) << "still running\n" << demo->output();
    ASSERT_TRUE(WIFEXITED(*status)) << demo->output();
    EXPECT_EQ(WEXITSTATUS(*status), 0) << demo->output();
    EXPECT_NE(demo->output().find("tzSdkOnStopStream"), std::string::npos);
    EXPECT_NE(demo->output().find("tzSdkOnState 0"), std::string::npos) << "destroyed";
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "png")) << "no PNG written, no directory for them";
  }
}

TEST_F(DemoInAWindow, TheMKeyFollowsARecordingThatEndsByItselfAndShowsItsFailure) {
  const auto question = dir_.path() / "question.wav";
  const std::string sound = TestWav::tone(1s);
  TestWav::write(question, sound);
  const auto demo = startDemo({"--question", question.string()});
  ASSERT_TRUE(demo);
  ASSERT_TRUE(demo->waitForLine("tzSdkOnPlayStream", kTimeout)) << demo->output();
  const std::string id = focusedWindow(*demo);
  ASSERT_FALSE(id.empty());
  // What a key asked of the library ("openAsr" or "stopAsr").
  const auto press = [&](const char* key) {
    x11({"xdotool", "key", key});
    const auto line = demo->waitForLine("Asr", kTimeout).value_or("nothing");
    return line.substr(line.rfind(' ') + 1);
  };

  // The sound file gone, the recording cannot begin: it ends by itself, and says why.
  std::filesystem::remove(question);
  EXPECT_EQ(press("m"), "openAsr") << demo->output();
  const auto failed = demo->waitForLine("-- speech recognition failed: ", kTimeout);
  ASSERT_TRUE(failed) << demo->output();
  EXPECT_NE(failed->find("recording failed: The sound file \"" + question.string() + "\" cannot be read"),
            std::string::npos)
      << *failed;
  // The title follows at the window's next tick.
  std::string title;
  for (const auto deadline = std::chrono::steady_clock::now() + kTimeout;
       !title.ends_with(" · speech failed\n") && std::chrono::steady_clock::now() < deadline;) {
    title = x11({"xdotool", "getwindowname", id});
  }
  EXPECT_TRUE(title.ends_with(" · speech failed\n")) << title;

  // So the next m starts again; with the file back, that one records until the m after it.
  TestWav::write(question, sound);
  EXPECT_EQ(press("m"), "openAsr") << demo->output();
  EXPECT_EQ(press("m"), "stopAsr") << demo->output();
  ASSERT_TRUE(demo->waitForLine("-- speech recognition ended", kTimeout)) << demo->output();

  x11({"xdotool", "key", "q"});
  const auto status = demo->waitForExit(kTimeout);
  ASSERT_TRUE(status) << "still running\n" << demo->output();
  ASSERT_TRUE(WIFEXITED(*status)) << demo->output();
  EXPECT_EQ(WEXITSTATUS(*status), 0) << demo->output();
  EXPECT_EQ(demo->output().find("-- speech recognition failed: ", demo->output().find(*failed) + failed->size()),
            std::string::npos)
      << "one failure only\n" << demo->output();
}

TEST_F(DemoInAWindow, SigintEndsTheSessionAndRemovesTheStandInsCaFile) {
  const auto demo = startDemo({});
  ASSERT_TRUE(demo);
  interruptWhileShowing(*demo, SIGINT, kTimeout);
  EXPECT_FALSE(std::filesystem::exists(out()));
}

}  // namespace
}  // namespace tzsdk::test
