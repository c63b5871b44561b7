/*
 * Stands in for the SDK delegate in the demo. Each callback goes through note, which appends a
 * line to `lines_` and prints it with the seconds since `start_`. Errors and the latest state are
 * also kept separately. The const accessors read that shared record under the mutex, so the demo
 * can poll it from another thread while callbacks arrive.
 */
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <tzsdk/OrvTzSdkDelegate.h>

namespace tzsdk::demo {

// Prints every delegate call with the time since the demo started, and remembers them so the
// demo can wait for the one it needs next.
class DemoDelegate final : public OrvTzSdkDelegate {
 public:
  using Clock = std::chrono::steady_clock;
  explicit DemoDelegate(Clock::time_point start) : start_(start) {}

  // An error is recorded twice: as a delegate line for count and lastCall, and in `errors_` as
  // "error <code>, <message>" for firstError.
  void tzSdkOnError(const std::shared_ptr<OrvSdkError>& error) override {
    note("tzSdkOnError code=" + std::to_string(rawValue(error->code)) + " message=" + error->message);
    std::lock_guard lock(mutex_);
    errors_.push_back("error " + std::to_string(rawValue(error->code)) + ", " + error->message);
  }
  void tzSdkOnState(std::int64_t state) override {
    note("tzSdkOnState " + std::to_string(state));
    std::lock_guard lock(mutex_);
    state_ = state;
  }
  void tzSdkOnProjectInfo(const std::string& info) override { note("tzSdkOnProjectInfo " + info); }
  void tzSdkOnPlayStream() override { note("tzSdkOnPlayStream"); }
  void tzSdkOnStopStream() override { note("tzSdkOnStopStream"); }
  void tzSdkOnTalkStartWithTalkRes(const std::optional<std::string>& talkRes) override {
    note("tzSdkOnTalkStartWithTalkRes " + oneLine(talkRes));
  }
  void tzSdkOnTalkEndWithTalkRes(const std::optional<std::string>& talkRes) override {
    note("tzSdkOnTalkEndWithTalkRes " + oneLine(talkRes));
  }

  std::int64_t state() const {
    std::lock_guard lock(mutex_);
    return state_;
  }
  // rfind(prefix, 0) == 0 is a starts-with test, so count("tzSdkOnState") counts every state call
  // whatever its value.
  std::size_t count(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& line : lines_) n += line.rfind(prefix, 0) == 0;
    return n;
  }
  // The first error reported, as "error <code>, <message>"; empty while there is none.
  std::string firstError() const {
    std::lock_guard lock(mutex_);
    return errors_.empty() ? std::string() : errors_.front();
  }
  // The name of the latest delegate call; empty before the first.
  std::string lastCall() const {
    std::lock_guard lock(mutex_);
    // The call name is the text up to the first space; a line with no space, such as
    // "tzSdkOnPlayStream", is returned whole.
    return lines_.empty() ? std::string() : lines_.back().substr(0, lines_.back().find(' '));
  }
  void say(const std::string& text) { print("-- " + text); }

 private:
  // Drops newlines and collapses runs of spaces. For example, "{\n  \"a\": 1\n}" becomes "{ \"a\":
  // 1}". Tabs are kept.
  static std::string oneLine(const std::optional<std::string>& json) {
    if (!json) return "<absent>";
    std::string out;
    for (const char c : *json) {
      if (c == '\n') continue;
      if (c == ' ' && !out.empty() && out.back() == ' ') continue;
      out += c;
    }
    return out;
  }
  // The lock is released before printing, so a slow stdout never holds up the accessors.
  void note(const std::string& line) {
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    }
    print(line);
  }
  void print(const std::string& line) const {
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    std::printf("[%7.3fs] %s\n", seconds, line.c_str());
    // Flushing makes each line appear at once even when stdout is a pipe.
    std::fflush(stdout);
  }

  const Clock::time_point start_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<std::string> errors_;
  std::int64_t state_ = 0;
};

}  // namespace tzsdk::demo
