#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tzsdk::test {

// A program run by a test: its standard output read line by line through a pipe, its standard
// error left on the test's. Every wait is for a condition (a line, the exit) with a deadline;
// a program still running when the object goes is stopped (SIGTERM, then SIGKILL) and reaped.
class ChildProcess {
 public:
  // `settings` change the test's environment for the program: "NAME=value" sets NAME, a bare
  // "NAME" removes it. None when the program could not be started.
  static std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv,
                                             const std::vector<std::string>& settings = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The first line from now on that contains `text`; none at the deadline or when the output
  // ends first.
  std::optional<std::string> waitForLine(std::string_view text, std::chrono::seconds timeout);
  // The raw wait status once the program has ended; none at the deadline.
  std::optional<int> waitForExit(std::chrono::seconds timeout);
  // Everything it has written so far.
  const std::string& output() const { return output_; }

  // Runs a program to its end (at most `timeout`); its output, or none when it did not start,
  // did not end in time or did not exit with status 0.
  static std::optional<std::string> run(const std::vector<std::string>& argv,
                                        std::chrono::seconds timeout,
                                        const std::vector<std::string>& settings = {});

 private:
  ChildProcess(pid_t pid, int output, int exitWatch);
  // Reads what is there, waiting until something comes, the program ends or `deadline`.
  // False at the deadline.
  bool pump(std::chrono::steady_clock::time_point deadline);

  pid_t pid_;
  int outputFd_;
  int exitWatch_;  // a pidfd: readable once the program has ended
  std::string output_;
  std::size_t scanned_ = 0;  // lines before this offset have been looked at
  bool outputEnded_ = false;
  std::optional<int> status_;
};

// Where `name` is found on PATH; empty when it is not.
std::string findProgram(std::string_view name);

}  // namespace tzsdk::test
