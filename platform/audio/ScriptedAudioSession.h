#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/audio/AudioSession.h"

namespace tzsdk::audio {

// An audio session whose permission and refusals are set by its owner, and which writes down
// every call it receives. Tests and the demo install it with `AudioSession::Scope`.
//
// Journal entries, in call order:
//   "recordPermission"                       a permission read
//   "setCategory(record)"                    a category set (" refused" appended when refused)
//   "setActive(true)"                        an activation without options
//   "setActive(false, notifyOthersOnDeactivation)"  one with options (" refused" as above)
class ScriptedAudioSession final : public AudioSession {
 public:
  explicit ScriptedAudioSession(RecordPermission permission = RecordPermission::granted);

  void setRecordPermission(RecordPermission permission);
  // While refused, setting that category fails and leaves the session's category as it was.
  void setCategoryRefused(AudioCategory category, bool refused = true);
  // While refused, every setActive call fails and leaves the session as it was.
  void setActivationRefused(bool refused = true);

  std::vector<std::string> journal() const;
  void clearJournal();

  RecordPermission recordPermission() const override;
  AudioCategory category() const override;
  bool isActive() const override;
  AudioSessionResult setCategory(AudioCategory category) override;
  AudioSessionResult setActive(bool active, ActivationOptions options) override;

 private:
  mutable std::mutex mutex_;
  RecordPermission permission_;
  AudioCategory category_ = AudioCategory::soloAmbient;
  bool active_ = false;
  std::set<AudioCategory> refusedCategories_;
  bool activationRefused_ = false;
  mutable std::vector<std::string> journal_;
};

}  // namespace tzsdk::audio
