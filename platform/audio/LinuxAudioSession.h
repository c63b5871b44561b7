#pragma once

#include <mutex>
#include <string_view>

#include "platform/audio/AudioSession.h"

namespace tzsdk::audio {

// The audio session of a Linux desktop. The sound server has no notion of categories or of
// a microphone permission, so the session keeps the category and activation it is given and
// never refuses them, and takes the permission from the `TZSDK_RECORD_PERMISSION` setting:
// "granted" (also when unset), "denied" or "undetermined"; any other value is `unknown`.
// The setting is read at every call, as a permission can change while the program runs.
class LinuxAudioSession final : public AudioSession {
 public:
  static constexpr const char* kPermissionSetting = "TZSDK_RECORD_PERMISSION";

  // The permission a value of the setting stands for (empty: granted).
  static RecordPermission permissionFromSetting(std::string_view value);

  RecordPermission recordPermission() const override;
  AudioCategory category() const override;
  bool isActive() const override;
  AudioSessionResult setCategory(AudioCategory category) override;
  AudioSessionResult setActive(bool active, ActivationOptions options) override;

 private:
  mutable std::mutex mutex_;
  AudioCategory category_ = AudioCategory::soloAmbient;
  bool active_ = false;
};

}  // namespace tzsdk::audio
