/*
 * Keeps the process-wide host and signature behind one mutex, so every getter returns a copy and
 * every setter replaces a whole value. The URL builders read the host on each call, so a host set
 * before use is seen by every URL built after it.
 */
#include <tzsdk/Cons.h>

#include <mutex>

namespace tzsdk {
namespace {

struct ConsValues {
  std::mutex mutex;
  std::string host{Cons::kBuiltInHost};
  std::string signature;
};

ConsValues& values() {
  static ConsValues instance;
  return instance;
}

}  // namespace

std::string Cons::SDK_VERSION() { return "0.0.1"; }

std::string Cons::HOST() {
  std::lock_guard lock(values().mutex);
  return values().host;
}

void Cons::setHOST(std::string host) {
  std::lock_guard lock(values().mutex);
  values().host = std::move(host);
}

std::string Cons::HTTP_HOST() { return "https://" + HOST(); }

std::string Cons::WSS_URL() { return "wss://" + HOST() + "/openapi/interactive/websocket"; }

std::string Cons::signature() {
  std::lock_guard lock(values().mutex);
  return values().signature;
}

void Cons::setSignature(std::string signature) {
  std::lock_guard lock(values().mutex);
  values().signature = std::move(signature);
}

}  // namespace tzsdk
