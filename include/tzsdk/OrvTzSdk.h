#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <tzsdk/OrvAsrRequestConfig.h>
#include <tzsdk/OrvErrorCode.h>
#include <tzsdk/OrvHumanState.h>
#include <tzsdk/OrvProjectInfo.h>
#include <tzsdk/OrvRtcDelegate.h>
#include <tzsdk/OrvTzConfig.h>
#include <tzsdk/OrvTzSdkDelegate.h>
#include <tzsdk/OrvTzSdkState.h>

// The main queue the library runs on, which an application runs: every use needs it.
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/View.h"

namespace tzsdk {

class OrvAsr;
class OrvRtc;
struct OrvResource;
struct OrvWssResModel;
class OrvWssClient;
class OrvTzSdkInternals;

// The one object through which an application uses the library: initialise it, start a
// session for a project in a host view, make the virtual human speak or interrupt it, let the
// user talk to it, end the session. Every state change, error, stream start and stop and
// utterance reaches the delegate.
//
// Call it on the main thread, the thread that runs `dispatch::MainQueue::shared()`: HTTP
// replies, chat-channel events, timer ticks and draw calls all arrive there.
class OrvTzSdk final : public OrvRtcDelegate, public std::enable_shared_from_this<OrvTzSdk> {
 public:
  using IdCallback = std::function<void(const std::optional<std::string>& id)>;
  using TextCallback = std::function<void(const std::optional<std::string>& text)>;

  // Upper limit of the media-configuration poll, in milliseconds.
  static constexpr std::int64_t MAX_WAIT_TIME = 300000;

  // Made on first use. An application may replace it; after `setShared(nullptr)` the next
  // read makes a fresh one.
  static std::shared_ptr<OrvTzSdk> shared();
  static void setShared(std::shared_ptr<OrvTzSdk> sdk);

  ~OrvTzSdk() override;
  OrvTzSdk(const OrvTzSdk&) = delete;
  OrvTzSdk& operator=(const OrvTzSdk&) = delete;

  // Held weakly.
  std::shared_ptr<OrvTzSdkDelegate> sdkDelegate() const;
  void setSdkDelegate(std::weak_ptr<OrvTzSdkDelegate> delegate);

  // none → inited. Applies `logEnable` first, even when the call is refused.
  bool initSdk(const OrvTzConfig& config);
  // In `inited`: resource list, session, chat channel, media; the figure appears in `view`.
  void startRTC(const std::string& projectId, std::shared_ptr<ui::View> view);
  // Makes the virtual human say `content`; the callback gets the sent message's id (absent
  // when the channel could not send), before talk returns.
  void talk(const std::string& content, const IdCallback& callBack);
  // Interrupts the virtual human while it talks.
  void breakTalking();
  // Not supported: logs and does nothing; the callback is never called.
  void ask(const std::string& content, const TextCallback& callBack);
  // Starts speech recognition; each final sentence is asked of the FAQ service and the
  // answer spoken. `asrRequestConfig` may be null.
  void openAsr(std::shared_ptr<const OrvAsrRequestConfig> asrRequestConfig);
  void stopAsr();
  // A new FAQ session id for the questions that follow.
  void cleanSession();
  // Closes the media, then the chat channel.
  void endRTC();
  OrvHumanState humanState() const;
  // Ends everything and returns to `none` (spelled so).
  void destory();

  // What a media back end tells the facade.
  void rtc(std::shared_ptr<ui::View> remoteView) override;
  void rtcRemoteShow(const std::string& userId) override;
  void rtcRemoveRemoteView(std::shared_ptr<ui::View> view) override;
  void rtcJoinChannel(bool joined) override;
  void noSessionExit(std::int64_t code) override;

  class Passkey {
    friend class OrvTzSdk;
    Passkey() = default;
  };
  explicit OrvTzSdk(Passkey);

 private:
  friend class OrvTzSdkInternals;  // the C API's innerStartRTC and changeModeWithMode
  class ChannelListener;
  class SpeechListener;

  void callbackState(OrvTzSdkState state);
  void reportError(OrvErrorCode code, const std::string& message);
  OrvTzSdkState state() const { return mCurrentState_; }

  // Session road.
  void fetchResourceId();
  void createSession(const OrvResource& data);
  void connectWSS(const std::string& sessionId);
  void startOwt(const std::string& token, const std::string& owtStreamId);
  void wssOnConnect();
  void wssOnReceive(const OrvWssResModel& data);
  void wssOnError();

  // Talk and FAQ.
  void sendWithFAQ(const std::string& content, bool isWelcome, const TextCallback& callBack);
  void onAsrSegment(const std::string& text, bool isFinal);
  void asrOnEnd();

  // Media-configuration poll.
  void innerStartRTC();
  void changeMode(std::int64_t mode);
  void startAndPull(const std::string& projectId);
  void queryConfigTick(const std::string& projectId);
  void stopPoll();

  // Ending.
  void innerCloseRtc();
  void closeWss();
  void endRoad();
  void removeShownViews();

  mutable std::mutex delegateMutex_;  // the back end reports a removed view off the main queue
  std::weak_ptr<OrvTzSdkDelegate> sdkDelegate_;
  OrvTzSdkState mCurrentState_ = OrvTzSdkState::none;
  std::shared_ptr<OrvRtc> rtc_;
  std::shared_ptr<OrvAsr> asr_;
  std::shared_ptr<dispatch::RepeatingTimer> queryConfigTimer_;
  std::optional<std::string> projectId_;
  std::shared_ptr<OrvWssClient> wssClient_;
  std::int64_t timerStartTime_ = 0;
  std::optional<OrvProjectInfo> projectInfo_;
  std::shared_ptr<ui::View> tzView_;
  std::string qvSessionId_;
  std::int64_t faqMode_ = 0;

  // The back end's views this facade put into tzView_ (a second stream in one session brings
  // a second one); closing the media takes them all out again.
  std::vector<std::weak_ptr<ui::View>> shownViews_;
  // A session road runs from startRTC to endRTC or destory. Replies and back-end reports that
  // belong to a road that has ended are dropped: they must not move the state or show anything.
  std::uint64_t road_ = 0;
  bool roadEnded_ = false;
  // The poll asked the back end to join: its ticks only watch the time limit from then on.
  bool pollJoinRequested_ = false;
  std::shared_ptr<ChannelListener> channelListener_;
  std::shared_ptr<SpeechListener> speechListener_;
};

}  // namespace tzsdk
