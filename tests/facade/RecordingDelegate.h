/*
 * Records every delegate callback as one text line under a single mutex, so a test thread can
 * compare ordered event lists written by any SDK thread. Error objects are kept as well, in a
 * separate list. Every reader returns a copy taken under the lock, and the derived views (states,
 * has, hasPrefix, lastState) work on such a copy. clear empties both lists but leaves onPlay set.
 */
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <tzsdk/OrvTzSdkDelegate.h>

namespace tzsdk::test {

// Keeps every delegate call as one line ("state 1", "error 2 already init", "play", "stop",
// "talkStart {...}", "talkEnd {...}"), in order, from whichever thread it came on.
class RecordingDelegate final : public OrvTzSdkDelegate {
 public:
  void tzSdkOnError(const std::shared_ptr<OrvSdkError>& error) override {
    // The error code is written as its raw number through rawValue, followed by the message.
    add("error " + std::to_string(rawValue(error->code)) + " " + error->message);
    std::lock_guard lock(mutex_);
    errors_.push_back(error);
  }
  void tzSdkOnState(std::int64_t state) override { add("state " + std::to_string(state)); }
  void tzSdkOnProjectInfo(const std::string& info) override { add("projectInfo " + info); }
  void tzSdkOnPlayStream() override {
    add("play");
    // onPlay runs on whichever thread delivered the play callback, and outside the mutex.
    if (onPlay) onPlay();
  }
  void tzSdkOnStopStream() override { add("stop"); }
  void tzSdkOnTalkStartWithTalkRes(const std::optional<std::string>& talkRes) override {
    // An absent talkRes is written as "<absent>" so it cannot be confused with an empty string.
    add("talkStart " + talkRes.value_or("<absent>"));
  }
  void tzSdkOnTalkEndWithTalkRes(const std::optional<std::string>& talkRes) override {
    add("talkEnd " + talkRes.value_or("<absent>"));
  }

  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> states() const {
    std::vector<std::string> out;
    for (const auto& e : events()) {
      // rfind from position 0 tests for a prefix, and substr(6) drops "state ", so "state 3"
      // yields "3".
      if (e.rfind("state ", 0) == 0) out.push_back(e.substr(6));
    }
    return out;
  }
  std::vector<std::shared_ptr<OrvSdkError>> errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
  }
  bool has(const std::string& event) const {
    for (const auto& e : events()) {
      if (e == event) return true;
    }
    return false;
  }
  bool hasPrefix(const std::string& prefix) const {
    for (const auto& e : events()) {
      if (e.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  std::string lastState() const {
    const auto all = states();
    // Gives an empty string when no state has been recorded.
    return all.empty() ? "" : all.back();
  }
  // Called from tzSdkOnPlayStream, after the call is recorded: an application acting there.
  std::function<void()> onPlay;

  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
    errors_.clear();
  }

 private:
  // The line is moved into the list while the lock is held, which keeps the order of calls from
  // different threads.
  void add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }

  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<std::shared_ptr<OrvSdkError>> errors_;
};

}  // namespace tzsdk::test
