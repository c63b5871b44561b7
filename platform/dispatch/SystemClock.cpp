/*
 * Provides one process-wide system clock, made on first use and shared by every caller.
 */
#include "platform/dispatch/SystemClock.h"

namespace tzsdk::dispatch {

std::shared_ptr<SystemClock> SystemClock::shared() {
  static const auto instance = std::make_shared<SystemClock>();
  return instance;
}

}  // namespace tzsdk::dispatch
