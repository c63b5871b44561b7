/*
 * Reads the real steady and system clocks; since this clock never moves by hand, subscriptions are
 * accepted and ignored.
 */
#pragma once

#include <memory>

#include "platform/dispatch/Clock.h"

namespace tzsdk::dispatch {

class SystemClock final : public Clock {
 public:
  static std::shared_ptr<SystemClock> shared();

  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  WallTime wallNow() const override { return std::chrono::system_clock::now(); }
  bool isManual() const override { return false; }
  int subscribe(std::function<void()>) override { return 0; }
  void unsubscribe(int) override {}
};

}  // namespace tzsdk::dispatch
