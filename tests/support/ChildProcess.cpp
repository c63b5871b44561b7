#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace tzsdk::test {
namespace {

constexpr std::chrono::milliseconds kStopTimeout{5000};

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                  const std::vector<std::string>& settings) {
  std::vector<std::string> environment;
  const auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    bool changed = false;
    for (const auto& setting : settings) changed = changed || nameOf(setting) == nameOf(text);
    if (!changed) environment.emplace_back(text);
  }
  for (const auto& setting : settings) {
    if (setting.find('=') != std::string::npos) environment.push_back(setting);
  }
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> arguments = argv;
  std::vector<char*> args;
  for (auto& argument : arguments) args.push_back(argument.data());
  args.push_back(nullptr);

  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return nullptr;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (spawned != 0) {
    close(pipeEnds[0]);
    return nullptr;
  }
  // The system call itself: this C library's <sys/pidfd.h> lacks C linkage for C++.
  const int exitWatch = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (exitWatch < 0) {  // no way to wait for its end with a deadline
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(pipeEnds[0]);
    return nullptr;
  }
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid, pipeEnds[0], exitWatch));
}

ChildProcess::ChildProcess(pid_t pid, int output, int exitWatch)
    : pid_(pid), outputFd_(output), exitWatch_(exitWatch) {}

ChildProcess::~ChildProcess() {
  if (!status_) {
    // Asked first, so that a server removes its lock files; killed if it does not end.
    kill(pid_, SIGTERM);
    pollfd ended{exitWatch_, POLLIN, 0};
    if (poll(&ended, 1, static_cast<int>(kStopTimeout.count())) <= 0) kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close(outputFd_);
  close(exitWatch_);
}

bool ChildProcess::pump(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd watched[2] = {{outputEnded_ ? -1 : outputFd_, POLLIN, 0},
                       {status_ ? -1 : exitWatch_, POLLIN, 0}};
  if (poll(watched, 2, static_cast<int>(left.count())) <= 0) return false;
  if (watched[0].revents != 0) {
    char buffer[4096];
    const ssize_t got = read(outputFd_, buffer, sizeof buffer);
    if (got > 0) {
      output_.append(buffer, static_cast<std::size_t>(got));
    } else {
      outputEnded_ = true;
    }
  }
  if (watched[1].revents != 0) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
  }
  return true;
}

std::optional<std::string> ChildProcess::waitForLine(std::string_view text,
                                                     std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    for (auto end = output_.find('\n', scanned_); end != std::string::npos;
         end = output_.find('\n', scanned_)) {
      std::string line = output_.substr(scanned_, end - scanned_);
      scanned_ = end + 1;
      if (line.find(text) != std::string::npos) return line;
    }
    if (outputEnded_ || !pump(deadline)) return std::nullopt;
  }
}

std::optional<int> ChildProcess::waitForExit(std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Reading on while waiting: a program blocked on a full pipe would never end.
  while ((!status_ || !outputEnded_) && pump(deadline)) {
  }
  return status_;
}

std::optional<std::string> ChildProcess::run(const std::vector<std::string>& argv,
                                             std::chrono::seconds timeout,
                                             const std::vector<std::string>& settings) {
  const auto child = start(argv, settings);
  if (!child) return std::nullopt;
  const auto status = child->waitForExit(timeout);
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
  return child->output();
}

std::string findProgram(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view directories = path != nullptr ? path : "/usr/bin:/bin";
  while (!directories.empty()) {
    const auto colon = directories.find(':');
    const std::filesystem::path candidate =
        std::filesystem::path(directories.substr(0, colon)) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    directories = colon == std::string_view::npos ? "" : directories.substr(colon + 1);
  }
  return {};
}

}  // namespace tzsdk::test
