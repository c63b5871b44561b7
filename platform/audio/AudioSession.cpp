#include "platform/audio/AudioSession.h"

#include <mutex>
#include <utility>

#include "platform/audio/LinuxAudioSession.h"

namespace tzsdk::audio {
namespace {

struct SharedSlot {
  std::mutex mutex;
  std::shared_ptr<AudioSession> session;
};

SharedSlot& sharedSlot() {
  // Never destroyed: callbacks running during process exit may still ask for the session.
  static SharedSlot* const slot = new SharedSlot();
  return *slot;
}

}  // namespace

std::shared_ptr<AudioSession> AudioSession::shared() {
  auto& slot = sharedSlot();
  std::lock_guard lock(slot.mutex);
  if (!slot.session) slot.session = std::make_shared<LinuxAudioSession>();
  return slot.session;
}

std::shared_ptr<AudioSession> AudioSession::replaceShared(std::shared_ptr<AudioSession> session) {
  if (!session) session = std::make_shared<LinuxAudioSession>();
  auto& slot = sharedSlot();
  std::lock_guard lock(slot.mutex);
  return std::exchange(slot.session, std::move(session));
}

}  // namespace tzsdk::audio
