/*
 * Keeps one process-wide map from join token to simulated conference, guarded by a single mutex.
 * find hands out shared ownership, so a conference that has been found stays alive after it is
 * removed.
 */
#include "platform/owt/simulated/SimulatedConferenceRegistry.h"

#include <map>
#include <mutex>

namespace tzsdk::owt {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<SimulatedConference>> conferences;
};

Registry& registry() {
  // This function-local static is created on first use, so the registry exists whenever any of
  // these calls first runs.
  static Registry instance;
  return instance;
}

}  // namespace

void SimulatedConferenceRegistry::add(const std::string& token,
                                      std::shared_ptr<SimulatedConference> conference) {
  std::lock_guard lock(registry().mutex);
  registry().conferences[token] = std::move(conference);
}

void SimulatedConferenceRegistry::remove(const std::string& token) {
  // Declared before the lock, so it is destroyed after the lock is released and the conference's
  // destructor, which may stop its thread, runs outside the registry mutex.
  std::shared_ptr<SimulatedConference> released;  // let it go outside the lock
  std::lock_guard lock(registry().mutex);
  if (const auto found = registry().conferences.find(token);
      found != registry().conferences.end()) {
    released = std::move(found->second);
    registry().conferences.erase(found);
  }
}

void SimulatedConferenceRegistry::clear() {
  // As in remove, the swapped-out map is destroyed only after the lock is released.
  std::map<std::string, std::shared_ptr<SimulatedConference>> released;
  std::lock_guard lock(registry().mutex);
  released.swap(registry().conferences);
}

std::shared_ptr<SimulatedConference> SimulatedConferenceRegistry::find(const std::string& token) {
  std::lock_guard lock(registry().mutex);
  const auto found = registry().conferences.find(token);
  return found == registry().conferences.end() ? nullptr : found->second;
}

}  // namespace tzsdk::owt
