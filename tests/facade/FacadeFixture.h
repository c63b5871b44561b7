#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <tzsdk/Cons.h>
#include <tzsdk/OrvTzSdk.h>

#include "facade/RecordingDelegate.h"
#include "platform/audio/ScriptedAudioSession.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/speech/RecognizerFactory.h"
#include "platform/speech/ScriptedRecognizer.h"
#include <tzsdk/tzsdk.h>

#include "src/OrvTzSdkInternals.h"

#include "support/LogCapture.h"
#include "support/ManualClockScope.h"

namespace tzsdk::test {

// A fresh facade for each test, with a recording delegate, a scripted microphone and audio
// session, logging captured, and the main queue on a manual clock. The service host points
// at a closed local port unless a test starts the stand-in service.
class FacadeFixture : public ::testing::Test {
 protected:
  FacadeFixture() {
    Cons::setHOST("127.0.0.1:9");
    Cons::setSignature("");
    OrvTzSdk::setShared(nullptr);
    sdk_ = OrvTzSdk::shared();
    sdk_->setSdkDelegate(delegate_);
  }

  ~FacadeFixture() override {
    sdk_->setSdkDelegate({});
    sdk_->destory();
    OrvTzSdk::setShared(nullptr);
    clock_.queue().discardPendingWork();
    Cons::setHOST(std::string(Cons::kBuiltInHost));
    Cons::setSignature("");
  }

  OrvTzConfig config(std::string signature = "sig-0123456789abcdef") const {
    OrvTzConfig c(true, std::move(signature));
    c.host = Cons::HOST();
    return c;
  }

  void init() { ASSERT_TRUE(sdk_->initSdk(config())); }

  OrvTzSdkState state() const { return OrvTzSdkInternals::state(*sdk_); }

  static OrvWssResModel message(std::string type, std::string id = "m1") {
    OrvWssResModel m;
    m.id = std::move(id);
    m.type = std::move(type);
    return m;
  }
  void receive(const OrvWssResModel& m) { OrvTzSdkInternals::wssOnReceive(*sdk_, m); }

  // Brings an initialised facade to `target` through the notifications that lead there.
  void driveTo(OrvTzSdkState target) {
    using S = OrvTzSdkState;
    if (target == S::none) return;
    init();
    if (target == S::inited) return;
    OrvTzSdkInternals::wssOnConnect(*sdk_);  // 2, then 3
    if (target == S::rtcStarting) return;
    if (target == S::wssConnected) return sdk_->rtcJoinChannel(true);
    sdk_->rtcRemoteShow("human");  // 4
    if (target == S::talking) receive(message("first_frame"));
  }

  ManualClockScope clock_;
  LogCapture log_;
  std::shared_ptr<audio::ScriptedAudioSession> audio_ = std::make_shared<audio::ScriptedAudioSession>();
  audio::AudioSession::Scope audioScope_{audio_};
  std::shared_ptr<speech::ScriptedRecognizer> recognizer_ = speech::ScriptedRecognizer::make();
  speech::RecognizerFactory::Scope recognizerScope_{recognizer_->factory()};
  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
  std::shared_ptr<OrvTzSdk> sdk_;
};

}  // namespace tzsdk::test
