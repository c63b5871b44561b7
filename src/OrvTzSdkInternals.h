#pragma once

#include <cstdint>

#include <tzsdk/OrvTzSdk.h>

#include "src/http/OrvWssClient.h"
#include "src/http/model/OrvWssResModel.h"
#include "src/rtc/OrvRtc.h"

namespace tzsdk {

// The two operations an application reaches only through the C API.
class OrvTzSdkInternals {
 public:
  OrvTzSdkInternals() = delete;
  // In `wssConnected` with a project id: asks the service to start the media, then polls the
  // media configuration every 5 seconds.
  static void innerStartRTC(OrvTzSdk& sdk) { sdk.innerStartRTC(); }
  // Stores the FAQ mode sent with the next question, as given.
  static void changeMode(OrvTzSdk& sdk, std::int64_t mode) { sdk.changeMode(mode); }

  // Inspection for the library's own tests.
  static OrvTzSdkState state(const OrvTzSdk& sdk) { return sdk.mCurrentState_; }
  static const std::string& qvSessionId(const OrvTzSdk& sdk) { return sdk.qvSessionId_; }
  static std::int64_t faqMode(const OrvTzSdk& sdk) { return sdk.faqMode_; }
  static const std::shared_ptr<OrvWssClient>& wssClient(const OrvTzSdk& sdk) { return sdk.wssClient_; }
  static const std::shared_ptr<OrvRtc>& rtc(const OrvTzSdk& sdk) { return sdk.rtc_; }
  static const std::shared_ptr<dispatch::RepeatingTimer>& queryConfigTimer(const OrvTzSdk& sdk) {
    return sdk.queryConfigTimer_;
  }
  // What the chat channel calls: lets a test play channel events without a server.
  static void wssOnConnect(OrvTzSdk& sdk) { sdk.wssOnConnect(); }
  static void wssOnReceive(OrvTzSdk& sdk, const OrvWssResModel& data) { sdk.wssOnReceive(data); }
  static void wssOnError(OrvTzSdk& sdk) { sdk.wssOnError(); }
  static void onAsrSegment(OrvTzSdk& sdk, const std::string& text, bool isFinal) {
    sdk.onAsrSegment(text, isFinal);
  }
  static void asrOnEnd(OrvTzSdk& sdk) { sdk.asrOnEnd(); }
  static void sendWithFAQ(OrvTzSdk& sdk, const std::string& content, bool isWelcome,
                          const OrvTzSdk::TextCallback& callBack) {
    sdk.sendWithFAQ(content, isWelcome, callBack);
  }
};

}  // namespace tzsdk
