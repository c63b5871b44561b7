/*
 * Picks the client `make` builds: the maker last given to `install`, or else the networked client.
 * The maker sits in one static guarded by a mutex, and it is read and replaced only under that
 * lock.
 */
#include "platform/owt/ConferenceClientFactory.h"

#include <mutex>

#include "platform/owt/network/NetworkConferenceClient.h"

namespace tzsdk::owt {
namespace {

struct Installed {
  std::mutex mutex;
  ConferenceClientFactory::Maker maker;
};

Installed& installed() {
  static Installed instance;
  return instance;
}

}  // namespace

std::shared_ptr<ConferenceClient> ConferenceClientFactory::make(
    const ConferenceClientConfiguration& configuration) {
  Maker maker;
  {
    std::lock_guard lock(installed().mutex);
    maker = installed().maker;
  }
  // The maker runs after the lock is released, so a maker that itself calls `install` or `make`
  // does not deadlock on the mutex.
  if (maker) return maker(configuration);
  return network::NetworkConferenceClient::make(configuration);
}

void ConferenceClientFactory::prepare() {
  {
    std::lock_guard lock(installed().mutex);
    if (installed().maker) return;
  }
  network::NetworkConferenceClient::prepare();
}

void ConferenceClientFactory::install(Maker maker) {
  std::lock_guard lock(installed().mutex);
  installed().maker = std::move(maker);
}

}  // namespace tzsdk::owt
