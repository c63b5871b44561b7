// A C application that returns from main with the shared instance alive and file logging on:
// the exit handlers end the facade, which logs as it goes. Every run must end cleanly and its
// last lines must be in the sealed file.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "tools/logcat/SealedLogReader.h"

extern char** environ;

namespace tzsdk::test {
namespace {

constexpr const char* kKey = "exit-test-key-16";

// The plain lines of every sealed file in `dir`; a line that does not open counts in `failed`.
std::vector<std::string> readLog(const std::filesystem::path& dir, std::size_t& failed) {
  std::vector<std::string> lines;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    tools::SealedLogReader(kKey).read(
        in, [&](std::size_t, const std::string& plain) { lines.push_back(plain); },
        [&](std::size_t) { ++failed; });
  }
  return lines;
}

// Runs the program with its log in `logDir` and our key, its standard output discarded; the
// raw wait status.
int runProgram(const std::filesystem::path& logDir) {
  std::vector<std::string> settings;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (!text.starts_with("TZSDK_LOG_DIR=") && !text.starts_with("TZSDK_LOG_KEY=")) settings.emplace_back(text);
  }
  settings.push_back("TZSDK_LOG_DIR=" + logDir.string());
  settings.push_back(std::string("TZSDK_LOG_KEY=") + kKey);
  std::vector<char*> envp;
  for (auto& setting : settings) envp.push_back(setting.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = TZSDK_EXIT_PROGRAM;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

TEST(ProcessExit, ReturningFromMainWithTheSharedInstanceAliveEndsCleanlyWithTheLogWhole) {
  for (int run = 1; run <= 50; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const TempDir logDir;
    const int status = runProgram(logDir.path());
    ASSERT_TRUE(WIFEXITED(status)) << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                                            : "status " + std::to_string(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    std::size_t failed = 0;
    const auto lines = readLog(logDir.path(), failed);
    EXPECT_EQ(failed, 0u);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.front().ends_with("] init sdk")) << lines.front();
    // Logged by the facade's back end as the exit handlers destroy the facade.
    EXPECT_TRUE(lines.back().ends_with("] rtc deinit")) << lines.back();
  }
}

}  // namespace
}  // namespace tzsdk::test
