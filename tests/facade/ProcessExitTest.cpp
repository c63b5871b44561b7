// A C application that returns from main with the shared instance alive and file logging on:
// the exit handlers end the facade, which logs as it goes. Every run must end cleanly and its
// last lines must be in the sealed file.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <time.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/MockServiceScope.h"
#include "support/SealedLogFiles.h"
#include "support/TempDir.h"

extern char** environ;

namespace tzsdk::test {
namespace {

constexpr const char* kKey = "exit-test-key-16";

std::vector<std::string> readLog(const std::filesystem::path& dir, std::size_t& failed) {
  return readSealedLogFiles(dir, kKey, failed);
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

// An application that returns from main at one moment of a session, logging on or off. The
// library must end whatever it is doing then, at once: status 0, no GLib or GStreamer abort,
// no wait of its own, the log whole.
struct ExitMoment {
  const char* moment;
  bool logging;
};

void PrintTo(const ExitMoment& m, std::ostream* out) {
  *out << m.moment << (m.logging ? ", logging on" : ", logging off");
}

std::string nameOf(const ::testing::TestParamInfo<ExitMoment>& info) {
  return std::string(info.param.moment) + (info.param.logging ? "WithLogging" : "WithoutLogging");
}

std::chrono::nanoseconds monotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

class ProcessExitAtAMoment : public ::testing::TestWithParam<ExitMoment> {
 protected:
  static mock::MockService::Options serviceOptions() {
    mock::MockService::Options options;
    options.conference = true;
    options.figure = mock::FigureMedia::Options{180, 320, 25};
    return options;
  }
  MockServiceScope service_{serviceOptions()};
};

// Longer than any exit of the library takes, even under a sanitizer on a busy machine; shorter
// than a wait of a fixed time would make it.
constexpr auto kPromptExit = std::chrono::seconds(3);

TEST_P(ProcessExitAtAMoment, EndsPromptlyAndCleanly) {
  const auto& c = GetParam();
  // Each run exits a little later into the moment: a different step of what is on its way.
  std::mt19937 random(static_cast<unsigned>(std::hash<std::string>()(nameOf({c, 0}))));
  std::uniform_int_distribution<int> delayMs(0, 400);
  for (int run = 1; run <= 6; ++run) {
    const int delay = delayMs(random);
    SCOPED_TRACE("run " + std::to_string(run) + ", " + std::to_string(delay) + " ms into it");
    const TempDir logDir;
    const auto child = ChildProcess::start(
        {TZSDK_EXIT_AT_A_MOMENT_PROGRAM, service_->host(), service_->signature(), c.moment,
         c.logging ? "on" : "off", std::to_string(delay)},
        {"TZSDK_LOG_DIR=" + logDir.path().string(), std::string("TZSDK_LOG_KEY=") + kKey,
         "TZSDK_CA_FILE=" + service_->caFile()});
    ASSERT_TRUE(child);
    const auto exiting = child->waitForLine("exiting ", std::chrono::seconds(120));
    ASSERT_TRUE(exiting) << child->output();
    const auto status = child->waitForExit(std::chrono::seconds(60));
    const auto exitTime =
        monotonicNow() - std::chrono::nanoseconds(std::stoll(exiting->substr(exiting->find(' ') + 1)));
    ASSERT_TRUE(status) << "still running a minute after it returned from main";
    ASSERT_TRUE(WIFEXITED(*status)) << "killed by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0) << "the session did not reach its moment";
    EXPECT_LT(exitTime, kPromptExit)
        << std::chrono::duration_cast<std::chrono::milliseconds>(exitTime).count() << " ms";
    if (!c.logging) continue;
    std::size_t failed = 0;
    const auto lines = readLog(logDir.path(), failed);
    EXPECT_EQ(failed, 0u);
    ASSERT_FALSE(lines.empty());
    // A leave still on its way holds the back end (its success callback does, until it runs),
    // so after destory the back end may outlive the exit; otherwise it goes with the facade.
    if (std::string_view(c.moment) != "destroyed") {
      EXPECT_TRUE(lines.back().ends_with("] rtc deinit")) << lines.back();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ProcessExit, ProcessExitAtAMoment,
                         ::testing::Values(ExitMoment{"initialised", true}, ExitMoment{"initialised", false},
                                           ExitMoment{"joining", true}, ExitMoment{"joining", false},
                                           ExitMoment{"live", true}, ExitMoment{"live", false},
                                           ExitMoment{"destroyed", true}, ExitMoment{"destroyed", false}),
                         nameOf);

}  // namespace
}  // namespace tzsdk::test
