// Starts the media engine once and waits for it: the first run against a registry that does
// not exist yet writes it. The tests run this before anything else, so that a parallel run
// never starts with every process scanning the plugins at once.
#include <chrono>
#include <cstdio>

#include "platform/dispatch/MainQueue.h"
#include "platform/webrtc/MediaEngine.h"

int main() {
  using tzsdk::webrtc::MediaEngine;
  MediaEngine::start();
  if (!tzsdk::dispatch::MainQueue::shared().runUntil([] { return MediaEngine::isReady(); },
                                                      std::chrono::minutes(5))) {
    std::fprintf(stderr, "the media engine did not start\n");
    return 1;
  }
  const auto status = MediaEngine::status();
  if (status.failure) {
    std::fprintf(stderr, "%s\n", status.failure->message.c_str());
    return 1;
  }
  for (const auto& missing : status.missingElements) {
    std::fprintf(stderr, "missing: %s\n", missing.c_str());
  }
  return status.missingElements.empty() ? 0 : 1;
}
