#include "platform/audio/LinuxAudioSession.h"

#include "platform/base/Environment.h"

namespace tzsdk::audio {

RecordPermission LinuxAudioSession::permissionFromSetting(std::string_view value) {
  // A desktop grants the microphone unless the user has been told otherwise.
  if (value.empty() || value == "granted") return RecordPermission::granted;
  if (value == "denied") return RecordPermission::denied;
  if (value == "undetermined") return RecordPermission::undetermined;
  return RecordPermission::unknown;
}

RecordPermission LinuxAudioSession::recordPermission() const {
  return permissionFromSetting(environmentSetting(kPermissionSetting, ""));
}

AudioCategory LinuxAudioSession::category() const {
  std::lock_guard lock(mutex_);
  return category_;
}

bool LinuxAudioSession::isActive() const {
  std::lock_guard lock(mutex_);
  return active_;
}

AudioSessionResult LinuxAudioSession::setCategory(AudioCategory category) {
  std::lock_guard lock(mutex_);
  category_ = category;
  return std::monostate{};
}

AudioSessionResult LinuxAudioSession::setActive(bool active, ActivationOptions /*options*/) {
  std::lock_guard lock(mutex_);
  active_ = active;
  return std::monostate{};
}

}  // namespace tzsdk::audio
