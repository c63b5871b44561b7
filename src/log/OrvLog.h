#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/sinks/sink.h>

namespace tzsdk {

enum class OrvLogLevel { info, verbose, warning };

// The library's log: one switch and three levels. While the switch is on every line goes to
// the system log in plain text and to rolling files (a new file every day, 7 kept) whose every
// line is sealed. A level call never waits: lines are formatted and sealed on the logger's own
// thread, and when its queue is full the oldest lines give way. At process exit, the lines
// logged while the application's statics and exit handlers run (the shared facade's among them)
// still reach the files: the log drains last, as the library itself is unloaded.
class OrvLog {
 public:
  OrvLog() = delete;

  // With true: registers the shared system-log sink (once) and one more sealed file sink, and
  // takes the platform's diagnostic lines (DiagnosticLog) in as info and warning lines.
  // With false: the level calls stop submitting; registered sinks stay.
  static void logEnable(bool enable);
  static bool enable();

  static void i(std::string_view text);
  static void v(std::string_view text);
  static void w(std::string_view text);

  // Waits (up to a few seconds) until every line submitted so far has reached the sinks.
  static void flush();

  // Sealed files the registered file sinks are writing now.
  static std::vector<std::string> currentLogFiles();
  // Lines the full queue had to drop so far.
  static std::size_t droppedLineCount();

  // Sees every line submitted while the switch is on, synchronously on the caller's thread.
  // Once setObserver returns, the observer it replaced is neither running nor called again,
  // so its owner may go. An observer must not log nor set the observer itself.
  using Observer = std::function<void(OrvLogLevel, std::string_view)>;
  static void setObserver(Observer observer);

  // Where the sinks come from; tests replace them to see what reaches each sink.
  struct SinkFactories {
    std::function<spdlog::sink_ptr()> systemLog;
    std::function<spdlog::sink_ptr()> file;  // may return nullptr when no file can be made
  };
  static void setSinkFactories(SinkFactories factories);
  static SinkFactories defaultSinkFactories();
  // Unregisters every sink and turns the switch off: gives each test a logger as at start.
  static void resetForTesting();
};

}  // namespace tzsdk
