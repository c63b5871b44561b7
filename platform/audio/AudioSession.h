#pragma once

#include <memory>
#include <string>
#include <variant>

#include "platform/audio/AudioCategory.h"
#include "platform/audio/RecordPermission.h"
#include "platform/base/Expected.h"

namespace tzsdk::audio {

struct ActivationOptions {
  // When deactivating, let other applications know they may resume their audio.
  bool notifyOthersOnDeactivation = false;
  bool operator==(const ActivationOptions&) const = default;
};

struct AudioSessionError {
  std::string reason;
};

// Done, or why the session refused.
using AudioSessionResult = Expected<std::monostate, AudioSessionError>;

// The process's audio session: the record permission, the category and whether the session
// is active. One session is shared by the whole process (`shared()`); tests and tools put
// their own in its place. Implementations are safe to call from any thread.
class AudioSession {
 public:
  virtual ~AudioSession() = default;

  // The shared session; a `LinuxAudioSession` until something else is installed.
  static std::shared_ptr<AudioSession> shared();
  // Puts `session` in place of the shared one (nullptr: a fresh `LinuxAudioSession`).
  // Returns the one it replaced.
  static std::shared_ptr<AudioSession> replaceShared(std::shared_ptr<AudioSession> session);

  // Installs a session for as long as it lives, then puts the earlier one back.
  class Scope {
   public:
    explicit Scope(std::shared_ptr<AudioSession> session)
        : previous_(replaceShared(std::move(session))) {}
    ~Scope() { replaceShared(std::move(previous_)); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    std::shared_ptr<AudioSession> previous_;
  };

  // Reads the permission; never asks the user for it.
  virtual RecordPermission recordPermission() const = 0;
  virtual AudioCategory category() const = 0;
  virtual bool isActive() const = 0;

  virtual AudioSessionResult setCategory(AudioCategory category) = 0;
  virtual AudioSessionResult setActive(bool active, ActivationOptions options) = 0;
};

}  // namespace tzsdk::audio
