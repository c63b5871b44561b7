#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "support/PeerWait.h"

namespace tzsdk::test {

// Waits for a real peer (another thread, a server) to bring `done` about, without running the
// main queue: for what must happen while the main queue stands still. Gives up after
// `realTimeout`; returns `done()`.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds realTimeout = kPeerWait) {
  const auto deadline = std::chrono::steady_clock::now() + realTimeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace tzsdk::test
