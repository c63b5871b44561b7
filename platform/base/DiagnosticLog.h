#pragma once

#include <functional>
#include <string_view>

namespace tzsdk {

// Where platform code reports what its owner should be able to read later (a service's error
// code and message, an address it connects to). The platform has no log of its own: the
// library connects its log here, and until something is connected lines go nowhere. Lines
// never carry secrets.
//
// Safe from any thread. Once `setSink` returns, the sink it replaced is neither running nor
// called again. A sink must not write to this log itself.
class DiagnosticLog {
 public:
  enum class Level { info, warning };
  using Sink = std::function<void(Level, std::string_view)>;

  DiagnosticLog() = delete;

  // Returns the sink it replaced (empty: none).
  static Sink setSink(Sink sink);
  static void write(Level level, std::string_view text);
  static void info(std::string_view text) { write(Level::info, text); }
  static void warning(std::string_view text) { write(Level::warning, text); }
};

}  // namespace tzsdk
