// A machine that lacks an element the media needs (here libav's H.264 decoder): the media
// engine's start names it and its Debian package in the library's log, and the session's join
// or subscription fails with that reason, in the log too, instead of waiting for ever.
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/MockServiceScope.h"
#include "support/PeerWait.h"
#include "support/SealedLogFiles.h"
#include "support/TempDir.h"

namespace tzsdk::test {
namespace {

constexpr const char* kKey = "missing-test-key";

bool anyLineHas(const std::vector<std::string>& lines, const std::vector<std::string>& parts) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return std::all_of(parts.begin(), parts.end(),
                       [&](const std::string& part) { return line.find(part) != std::string::npos; });
  });
}

TEST(MissingMediaElement, IsNamedWithItsPackageAndTheConferenceFailsWithThatReason) {
  // Every installed plugin but libav's.
  const TempDir plugins;
  for (const auto& entry : std::filesystem::directory_iterator(TZSDK_GST_PLUGINS_DIR)) {
    if (entry.path().filename() == "libgstlibav.so") continue;
    std::filesystem::create_symlink(entry.path(), plugins.path() / entry.path().filename());
  }
  const TempDir registry;
  const TempDir logDir;
  mock::MockService::Options options;
  options.conference = true;
  options.figure = mock::FigureMedia::Options{180, 320, 25};
  MockServiceScope service(options);
  const std::vector<std::string> settings = {
      "GST_PLUGIN_SYSTEM_PATH_1_0=" + plugins.path().string(),
      "GST_REGISTRY_1_0=" + (registry.path() / "registry.bin").string(),
      "TZSDK_LOG_DIR=" + logDir.path().string(), std::string("TZSDK_LOG_KEY=") + kKey,
      "TZSDK_CA_FILE=" + service->caFile()};

  // That directory's registry first: the session then does not wait for the plugins' scan.
  const auto warm = ChildProcess::start({TZSDK_WARM_MEDIA_ENGINE_PROGRAM}, settings);
  ASSERT_TRUE(warm);
  const auto warmed = warm->waitForExit(kPeerWait);
  ASSERT_TRUE(warmed && WIFEXITED(*warmed));
  EXPECT_EQ(WEXITSTATUS(*warmed), 1) << "the engine reports what is missing";

  // A session that reaches state 3 and goes on for three seconds.
  const auto child = ChildProcess::start({TZSDK_EXIT_AT_A_MOMENT_PROGRAM, service->host(),
                                          service->signature(), "joining", "on", "3000"},
                                         settings);
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->waitForLine("exiting ", kPeerWait)) << child->output();
  const auto status = child->waitForExit(kPeerWait);
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);

  std::size_t failed = 0;
  const auto lines = readSealedLogFiles(logDir.path(), kKey, failed);
  EXPECT_EQ(failed, 0u);
  EXPECT_TRUE(anyLineHas(lines, {"the GStreamer element \"avdec_h264\" is not installed (package "
                                 "gstreamer1.0-libav); conference media cannot be received"}))
      << ::testing::PrintToString(lines);
  // The join, or its subscription when the join came before the engine had looked.
  EXPECT_TRUE(anyLineHas(lines, {"failed: ", "avdec_h264", "gstreamer1.0-libav"}))
      << ::testing::PrintToString(lines);
}

}  // namespace
}  // namespace tzsdk::test
