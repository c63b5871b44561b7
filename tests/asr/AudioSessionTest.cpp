/*
 * Tests three things: the Linux audio session reads its record permission from an environment
 * setting, the process-wide session can be swapped, and the scripted session refuses on request
 * and journals every call. The Linux tests use a setting guard so each case starts from a known
 * environment. The scripted test checks that refusals leave the state unchanged and that the
 * journal keeps calls in order.
 */
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audio/AudioSession.h"
#include "platform/audio/LinuxAudioSession.h"
#include "platform/audio/ScriptedAudioSession.h"

namespace tzsdk {
namespace {

using audio::ActivationOptions;
using audio::AudioCategory;
using audio::AudioSession;
using audio::LinuxAudioSession;
using audio::RecordPermission;
using audio::ScriptedAudioSession;

// Guard for the permission variable: the constructor sets it, or unsets it for nullopt. The
// destructor always unsets it, so no case leaks into the next or into other tests.
class PermissionSetting {
 public:
  explicit PermissionSetting(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(LinuxAudioSession::kPermissionSetting, value->c_str(), 1);
    } else {
      ::unsetenv(LinuxAudioSession::kPermissionSetting);
    }
  }
  ~PermissionSetting() { ::unsetenv(LinuxAudioSession::kPermissionSetting); }
};

// Only the three exact lowercase words are recognised; unset and empty both mean granted, and case
// differences fall to unknown.
TEST(LinuxAudioSession, PermissionComesFromTheSettingAndDefaultsToGranted) {
  const struct {
    std::optional<std::string> setting;
    RecordPermission expected;
  } cases[] = {
      {std::nullopt, RecordPermission::granted},
      {"", RecordPermission::granted},
      {"granted", RecordPermission::granted},
      {"denied", RecordPermission::denied},
      {"undetermined", RecordPermission::undetermined},
      // Anything else is a state the library does not know, and never allows recording.
      {"Granted", RecordPermission::unknown},
      {"yes", RecordPermission::unknown},
  };
  // One session serves every case, so passing shows the setting is read at each call rather than
  // once at construction.
  LinuxAudioSession session;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting.value_or("(unset)"));
    PermissionSetting setting(c.setting);
    EXPECT_EQ(session.recordPermission(), c.expected);
  }
}

// A fresh Linux session starts as soloAmbient and inactive, and every set call succeeds and is
// reflected back.
TEST(LinuxAudioSession, KeepsTheCategoryAndActivationItIsGivenAndNeverRefuses) {
  LinuxAudioSession session;
  EXPECT_EQ(session.category(), AudioCategory::soloAmbient);
  EXPECT_FALSE(session.isActive());

  EXPECT_TRUE(session.setCategory(AudioCategory::record));
  EXPECT_TRUE(session.setActive(true, ActivationOptions{}));
  EXPECT_EQ(session.category(), AudioCategory::record);
  EXPECT_TRUE(session.isActive());

  EXPECT_TRUE(session.setCategory(AudioCategory::ambient));
  // The deactivation option is accepted and has no visible effect on the Linux session.
  EXPECT_TRUE(session.setActive(false, ActivationOptions{.notifyOthersOnDeactivation = true}));
  EXPECT_EQ(session.category(), AudioCategory::ambient);
  EXPECT_FALSE(session.isActive());
}

// shared() returns the same object each time. A Scope installs another session only while it lives
// and restores the previous one when it is destroyed.
TEST(AudioSessionShared, IsALinuxSessionUntilAScopeInstallsAnotherAndPutsItBack) {
  const auto original = AudioSession::shared();
  ASSERT_NE(std::dynamic_pointer_cast<LinuxAudioSession>(original), nullptr);
  EXPECT_EQ(AudioSession::shared(), original) << "one session for the whole process";
  {
    const auto scripted = std::make_shared<ScriptedAudioSession>();
    AudioSession::Scope scope(scripted);
    EXPECT_EQ(AudioSession::shared(), scripted);
  }
  EXPECT_EQ(AudioSession::shared(), original);

  // replaceShared returns the session it removed. Passing null leaves a new Linux session in
  // place, not the old object.
  const auto replaced = AudioSession::replaceShared(nullptr);
  EXPECT_EQ(replaced, original);
  EXPECT_NE(AudioSession::shared(), original);
  EXPECT_NE(std::dynamic_pointer_cast<LinuxAudioSession>(AudioSession::shared()), nullptr);
}

// Refused calls return an error whose reason matches their journal line, and the category and
// activation stay as they were.
TEST(ScriptedAudioSession, RefusalsLeaveTheSessionAsItWasAndAreJournaled) {
  ScriptedAudioSession session(RecordPermission::denied);
  EXPECT_EQ(session.recordPermission(), RecordPermission::denied);

  session.setCategoryRefused(AudioCategory::ambient);
  EXPECT_TRUE(session.setCategory(AudioCategory::record));
  const auto refused = session.setCategory(AudioCategory::ambient);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().reason, "setCategory(ambient) refused");
  EXPECT_EQ(session.category(), AudioCategory::record);

  session.setActivationRefused();
  EXPECT_FALSE(session.setActive(true, ActivationOptions{}));
  EXPECT_FALSE(session.isActive());
  session.setActivationRefused(false);
  // The second argument false lifts a refusal, so the same calls then succeed.
  session.setCategoryRefused(AudioCategory::ambient, false);
  EXPECT_TRUE(session.setCategory(AudioCategory::ambient));
  EXPECT_TRUE(session.setActive(false, ActivationOptions{.notifyOthersOnDeactivation = true}));

  EXPECT_EQ(session.journal(), (std::vector<std::string>{
                                   "recordPermission",
                                   "setCategory(record)",
                                   "setCategory(ambient) refused",
                                   "setActive(true) refused",
                                   "setCategory(ambient)",
                                   "setActive(false, notifyOthersOnDeactivation)",
                               }));
  session.clearJournal();
  EXPECT_TRUE(session.journal().empty());
}

}  // namespace
}  // namespace tzsdk
