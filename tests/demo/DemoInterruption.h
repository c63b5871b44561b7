#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"

namespace tzsdk::test {

// Lets the demo show the stream, interrupts it with `signal` and checks that it ended the
// session (endRTC, destory), said so, exited with 128 + the signal and removed the stand-in's
// CA file. Its output, for further checks.
inline std::string interruptWhileShowing(ChildProcess& demo, int signal, std::chrono::seconds timeout) {
  const auto local = demo.waitForLine("-- local service on ", timeout);
  EXPECT_TRUE(local) << demo.output();
  if (!local) return demo.output();
  std::smatch match;
  EXPECT_TRUE(std::regex_search(*local, match, std::regex(R"(\(CA ([^)]+)\))"))) << *local;
  const std::filesystem::path caFile = match[1].str();
  EXPECT_TRUE(std::filesystem::exists(caFile)) << caFile;
  EXPECT_TRUE(demo.waitForLine("tzSdkOnPlayStream", timeout)) << demo.output();

  EXPECT_EQ(::kill(demo.pid(), signal), 0);
  const auto status = demo.waitForExit(timeout);
  EXPECT_TRUE(status) << "still running\n" << demo.output();
  if (!status) return demo.output();
  EXPECT_TRUE(WIFEXITED(*status)) << "ended by the signal itself\n" << demo.output();
  EXPECT_EQ(WEXITSTATUS(*status), 128 + signal) << demo.output();
  const std::string name = signal == SIGINT ? "SIGINT" : "SIGTERM";
  const std::string& output = demo.output();
  for (const std::string line : {"-- interrupted by " + name, std::string("-- endRTC"),
                                 std::string("tzSdkOnStopStream"), std::string("-- destory"),
                                 std::string("tzSdkOnState 0"), "-- demo interrupted by " + name}) {
    EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
  }
  EXPECT_FALSE(std::filesystem::exists(caFile)) << "the stand-in's CA file is left in " << caFile;
  return output;
}

}  // namespace tzsdk::test
