#pragma once

#include <chrono>

namespace tzsdk::test {

// How long a test waits for a real peer (the stand-in over TLS, WebRTC on loopback): far longer
// than any exchange takes, so that a machine busy with a parallel, sanitized run never fails a
// test. What the library does on a time-out is tested with the manual clock, never with this.
inline constexpr std::chrono::seconds kPeerWait{120};

}  // namespace tzsdk::test
