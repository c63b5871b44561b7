#include "platform/audio/ScriptedAudioSession.h"

namespace tzsdk::audio {
namespace {

std::string describeActivation(bool active, ActivationOptions options) {
  std::string text = active ? "setActive(true" : "setActive(false";
  if (options.notifyOthersOnDeactivation) text += ", notifyOthersOnDeactivation";
  return text + ")";
}

}  // namespace

ScriptedAudioSession::ScriptedAudioSession(RecordPermission permission) : permission_(permission) {}

void ScriptedAudioSession::setRecordPermission(RecordPermission permission) {
  std::lock_guard lock(mutex_);
  permission_ = permission;
}

void ScriptedAudioSession::setCategoryRefused(AudioCategory category, bool refused) {
  std::lock_guard lock(mutex_);
  if (refused) {
    refusedCategories_.insert(category);
  } else {
    refusedCategories_.erase(category);
  }
}

void ScriptedAudioSession::setActivationRefused(bool refused) {
  std::lock_guard lock(mutex_);
  activationRefused_ = refused;
}

std::vector<std::string> ScriptedAudioSession::journal() const {
  std::lock_guard lock(mutex_);
  return journal_;
}

void ScriptedAudioSession::clearJournal() {
  std::lock_guard lock(mutex_);
  journal_.clear();
}

RecordPermission ScriptedAudioSession::recordPermission() const {
  std::lock_guard lock(mutex_);
  journal_.emplace_back("recordPermission");
  return permission_;
}

AudioCategory ScriptedAudioSession::category() const {
  std::lock_guard lock(mutex_);
  return category_;
}

bool ScriptedAudioSession::isActive() const {
  std::lock_guard lock(mutex_);
  return active_;
}

AudioSessionResult ScriptedAudioSession::setCategory(AudioCategory category) {
  std::lock_guard lock(mutex_);
  std::string entry = "setCategory(" + std::string(toString(category)) + ")";
  if (refusedCategories_.contains(category)) {
    journal_.push_back(entry + " refused");
    return unexpected(AudioSessionError{entry + " refused"});
  }
  journal_.push_back(std::move(entry));
  category_ = category;
  return std::monostate{};
}

AudioSessionResult ScriptedAudioSession::setActive(bool active, ActivationOptions options) {
  std::lock_guard lock(mutex_);
  std::string entry = describeActivation(active, options);
  if (activationRefused_) {
    journal_.push_back(entry + " refused");
    return unexpected(AudioSessionError{entry + " refused"});
  }
  journal_.push_back(std::move(entry));
  active_ = active;
  return std::monostate{};
}

}  // namespace tzsdk::audio
