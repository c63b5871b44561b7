// The demo without a window (PNG snapshots), run as a user runs it: how it ends when the
// session fails and when it is interrupted.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "demo/DemoInterruption.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace tzsdk::test {
namespace {

using namespace std::chrono_literals;

// Generous: the machine may be busy. The demo's own waits give up after 30 s, and a test that
// passed only because one of them did would show it in the output checked below.
constexpr auto kTimeout = 60s;

class DemoRun : public ::testing::Test {
 protected:
  std::vector<std::string> settings() const {
    std::string lsan = "LSAN_OPTIONS=suppressions=" TZSDK_LSAN_SUPPRESSIONS;
    if (const char* own = std::getenv("LSAN_OPTIONS")) lsan += std::string(":") + own;
    return {"DISPLAY", "WAYLAND_DISPLAY", "TZSDK_LOG_DIR=" + (dir_.path() / "log").string(),
            "TZSDK_AUDIO_OUTPUT=none", lsan};
  }
  std::string out() const { return (dir_.path() / "png").string(); }

  TempDir dir_;
};

TEST_F(DemoRun, ASessionThatFailsEndsAtOnceWithItsReasonAndStatusOne) {
  const struct {
    const char* name;
    bool ownStandIn;  // the stand-in on its own, and the demo with a signature it refuses
    std::vector<std::string> settings;
    std::vector<std::string> reason;  // what the output says, in this order
    bool snapshots;                   // whether PNGs were written before the failure
  } cases[] = {
      {"the service refuses the signature: the first request fails", true, {},
       {"-- the session failed: error 3, 获取资源id失败", "status code was unacceptable: 401"}, false},
      {"the microphone permission is denied: the question cannot be asked", false,
       {"TZSDK_RECORD_PERMISSION=denied"}, {"-- speech recognition did not start: 录音权限已拒绝"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(out());
    auto environment = settings();
    environment.insert(environment.end(), c.settings.begin(), c.settings.end());
    std::vector<std::string> arguments = {TZSDK_DEMO_PROGRAM, "--no-window", "--out", out()};
    std::unique_ptr<ChildProcess> service;
    if (c.ownStandIn) {
      service = ChildProcess::start({TZSDK_MOCK_SERVICE_PROGRAM, "--no-conference"});
      ASSERT_TRUE(service);
      const auto host = service->waitForLine("host: ", kTimeout);
      const auto ca = service->waitForLine("ca file: ", kTimeout);
      ASSERT_TRUE(host && ca) << service->output();
      environment.push_back("TZSDK_CA_FILE=" + ca->substr(ca->find(": ") + 2));
      arguments.insert(arguments.end(), {"--host", host->substr(host->find(": ") + 2), "--signature",
                                         "not-the-signature", "--project", "p"});
    }

    const auto demo = ChildProcess::start(arguments, environment);
    ASSERT_TRUE(demo);
    const auto status = demo->waitForExit(kTimeout);
    ASSERT_TRUE(status) << "still running\n" << demo->output();
    ASSERT_TRUE(WIFEXITED(*status)) << demo->output();
    EXPECT_EQ(WEXITSTATUS(*status), 1) << demo->output();
    const std::string& output = demo->output();
    std::size_t at = 0;
    for (const auto& part : c.reason) {
      at = output.find(part, at);
      EXPECT_NE(at, std::string::npos) << part << "\n" << output;
    }
    EXPECT_EQ(output.find("gave up waiting"), std::string::npos) << "no wait after the failure\n" << output;
    EXPECT_NE(output.find("tzSdkOnState 0"), std::string::npos) << "destroyed\n" << output;
    EXPECT_NE(output.find("-- demo failed"), std::string::npos) << output;
    EXPECT_EQ(std::filesystem::exists(out()), c.snapshots) << "a directory for PNGs only once there is one";
  }
}

TEST_F(DemoRun, SigtermEndsTheSessionRemovesTheStandInsCaFileAndSaysSo) {
  const auto demo = ChildProcess::start({TZSDK_DEMO_PROGRAM, "--no-window", "--out", out()}, settings());
  ASSERT_TRUE(demo);
  const auto output = interruptWhileShowing(*demo, SIGTERM, kTimeout);
  EXPECT_EQ(output.find("gave up waiting"), std::string::npos) << output;
}

}  // namespace
}  // namespace tzsdk::test
