#include "platform/base/DiagnosticLog.h"

#include <mutex>
#include <utility>

namespace tzsdk {
namespace {

struct SinkSlot {
  std::mutex mutex;  // held while the sink runs, so a replaced sink is never running
  DiagnosticLog::Sink sink;
};

SinkSlot& slot() {
  static SinkSlot* const instance = new SinkSlot();  // lines may come while the process exits
  return *instance;
}

}  // namespace

DiagnosticLog::Sink DiagnosticLog::setSink(Sink sink) {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  return std::exchange(s.sink, std::move(sink));
}

void DiagnosticLog::write(Level level, std::string_view text) {
  auto& s = slot();
  std::lock_guard lock(s.mutex);
  if (s.sink) s.sink(level, text);
}

}  // namespace tzsdk
