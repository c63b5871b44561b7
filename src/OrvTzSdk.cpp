/*
 * Drives one digital-human session as a state machine on the main queue. startRTC fetches a
 * resource, creates a session, opens the chat channel and sends rtc_open; rtc_open_info, or the
 * configuration poll started by innerStartRTC, then joins the media channel, and the back end
 * attaches the remote view. Every asynchronous reply captures `road_` and is dropped once startRTC
 * or endRTC has advanced it. Channel and speech events arrive through listeners that reach the
 * facade weakly, and each state change is reported to the delegate, which may itself end the
 * session in the middle of a call.
 */
#include <tzsdk/OrvTzSdk.h>

#include <string_view>

#include <tzsdk/Cons.h>
#include <tzsdk/OrvAsrSource.h>

#include "platform/audio/AudioSession.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/net/HttpSession.h"
#include "platform/owt/ConferenceClientFactory.h"
#include "src/OrvFaqMode.h"
#include "src/SignatureMask.h"
#include "src/WhiteSpace.h"
#include "src/asr/OrvAsr.h"
#include "src/asr/OrvAsrConfig.h"
#include "src/asr/OrvAsrDelegate.h"
#include "src/extension/UuidString.h"
#include "src/http/ORVTHttp.h"
#include "src/http/OrvWssClient.h"
#include "src/http/OrvWssClientDelegate.h"
#include "src/http/model/OrvProjectInfoFields.h"
#include "src/http/model/RecordDebugText.h"
#include "src/log/OrvLog.h"
#include "src/rtc/OrvOwtRtc.h"

namespace tzsdk {
namespace {

// Guards only the shared-instance pointer, never the facade's own state.
std::mutex& sharedMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<OrvTzSdk>& sharedInstance() {
  static std::shared_ptr<OrvTzSdk> instance;
  return instance;
}

std::string decimal(std::int64_t value) { return std::to_string(value); }

}  // namespace

// The chat channel and the speech wrapper hold their delegates weakly; these small listeners
// are what they hold, and they find the facade through a weak reference of their own.
class OrvTzSdk::ChannelListener final : public OrvWssClientDelegate {
 public:
  // Holds the facade weakly, so the channel never keeps it alive; events that arrive after the
  // facade is gone are dropped.
  explicit ChannelListener(std::weak_ptr<OrvTzSdk> sdk) : sdk_(std::move(sdk)) {}
  void wssOnConnect() override {
    if (const auto sdk = sdk_.lock()) sdk->wssOnConnect();
  }
  void wssOnReceive(const OrvWssResModel& data) override {
    if (const auto sdk = sdk_.lock()) sdk->wssOnReceive(data);
  }
  void wssOnError() override {
    if (const auto sdk = sdk_.lock()) sdk->wssOnError();
  }

 private:
  std::weak_ptr<OrvTzSdk> sdk_;
};

class OrvTzSdk::SpeechListener final : public OrvAsrDelegate {
 public:
  explicit SpeechListener(std::weak_ptr<OrvTzSdk> sdk) : sdk_(std::move(sdk)) {}
  void onAsrSegment(const std::string& text, bool isFinal) override {
    if (const auto sdk = sdk_.lock()) sdk->onAsrSegment(text, isFinal);
  }
  void asrOnEnd() override {
    if (const auto sdk = sdk_.lock()) sdk->asrOnEnd();
  }

 private:
  std::weak_ptr<OrvTzSdk> sdk_;
};

// ---- shared instance, delegate, state ----

std::shared_ptr<OrvTzSdk> OrvTzSdk::shared() {
  // The shared facade is created lazily on first use; the Passkey limits construction to this
  // class.
  std::lock_guard lock(sharedMutex());
  auto& instance = sharedInstance();
  if (!instance) instance = std::make_shared<OrvTzSdk>(Passkey{});
  return instance;
}

void OrvTzSdk::setShared(std::shared_ptr<OrvTzSdk> sdk) {
  std::shared_ptr<OrvTzSdk> previous;
  {
    std::lock_guard lock(sharedMutex());
    previous = std::exchange(sharedInstance(), std::move(sdk));
  }
  // `previous` may be the last reference; it goes outside the lock.
}

// The FAQ conversation id starts as a fresh UUID and changes only through cleanSession.
OrvTzSdk::OrvTzSdk(Passkey)
    : wssClient_(std::make_shared<OrvWssClient>()), qvSessionId_(makeUuidString()) {}

OrvTzSdk::~OrvTzSdk() {
  if (queryConfigTimer_) queryConfigTimer_->invalidate();
}

std::shared_ptr<OrvTzSdkDelegate> OrvTzSdk::sdkDelegate() const {
  std::lock_guard lock(delegateMutex_);
  return sdkDelegate_.lock();
}

void OrvTzSdk::setSdkDelegate(std::weak_ptr<OrvTzSdkDelegate> delegate) {
  std::lock_guard lock(delegateMutex_);
  sdkDelegate_ = std::move(delegate);
}

// Any state other than rtcStarting stops the configuration poll, so reaching rtcShowing or falling
// back also ends the polling.
void OrvTzSdk::callbackState(OrvTzSdkState state) {
  if (state != OrvTzSdkState::rtcStarting && queryConfigTimer_) queryConfigTimer_->invalidate();
  mCurrentState_ = state;
  OrvLog::i("change state=" + decimal(rawValue(state)));
  if (const auto delegate = sdkDelegate()) delegate->tzSdkOnState(rawValue(state));
}

// No error object is built when no delegate would receive it.
void OrvTzSdk::reportError(OrvErrorCode code, const std::string& message) {
  // Built only for a delegate that is there to receive it.
  if (const auto delegate = sdkDelegate()) {
    delegate->tzSdkOnError(std::make_shared<OrvSdkError>(code, message));
  }
}

// ---- lifecycle ----

bool OrvTzSdk::initSdk(const OrvTzConfig& config) {
  OrvLog::logEnable(config.logEnable);
  OrvLog::i("init sdk");
  // Only a facade in `none` can be initialised; destory returns it there, so init can run again.
  if (state() != OrvTzSdkState::none) {
    reportError(OrvErrorCode::state, "already init");
    return false;
  }
  if (config.host && !config.host->empty()) Cons::setHOST(*config.host);
  Cons::setSignature(config.signature);
  // The signature authenticates the application: only a masked form goes to the log.
  OrvLog::i("init config signature=" + maskSignature(config.signature));

  // The media engine and the TLS client start now, in the background: the first session then
  // costs what later ones do.
  owt::ConferenceClientFactory::prepare();
  net::HttpSession::prepare();
  auto rtc = std::make_shared<OrvOwtRtc>();
  // The media back end reports to the facade itself, held weakly.
  rtc->setDelegate(std::weak_ptr<OrvRtcDelegate>(shared_from_this()));
  rtc_ = std::move(rtc);

  // The listeners are created once and reused across re-initialisations, because the channel and
  // the recogniser hold them only weakly.
  if (!channelListener_) channelListener_ = std::make_shared<ChannelListener>(weak_from_this());
  wssClient_->delegate = channelListener_;

  if (!speechListener_) speechListener_ = std::make_shared<SpeechListener>(weak_from_this());
  asr_ = OrvAsr::make(OrvAsrConfig::fromSettings());
  asr_->setDelegate(speechListener_);

  OrvLog::i("init sdk success");
  callbackState(OrvTzSdkState::inited);
  return true;
}

OrvHumanState OrvTzSdk::humanState() const {
  // Every state before rtcStarting reports offline to the application.
  switch (state()) {
    case OrvTzSdkState::rtcStarting:
      return OrvHumanState::loading;
    case OrvTzSdkState::rtcShowing:
      return OrvHumanState::idle;
    case OrvTzSdkState::talking:
      return OrvHumanState::talking;
    case OrvTzSdkState::none:
    case OrvTzSdkState::inited:
    case OrvTzSdkState::wssConnected:
      break;
  }
  return OrvHumanState::offline;
}

// The next FAQ question goes out under a new conversation id.
void OrvTzSdk::cleanSession() { qvSessionId_ = makeUuidString(); }

void OrvTzSdk::changeMode(std::int64_t mode) { faqMode_ = mode; }

void OrvTzSdk::endRTC() {
  OrvLog::i("结束交互");
  endRoad();
  // From rtcShowing or talking, innerCloseRtc drops to wssConnected, and the check below then
  // closes the channel and leaves the state at inited.
  if (state() > OrvTzSdkState::rtcStarting) {
    innerCloseRtc();
  } else {
    // A join still on its way must bring no stream back once the session has ended.
    if (state() == OrvTzSdkState::rtcStarting && rtc_) rtc_->exitChannel();
    // A view handed over while the state had not yet moved on (an application that ended the
    // session from tzSdkOnPlayStream) goes as well.
    removeShownViews();
  }
  if (state() >= OrvTzSdkState::wssConnected) closeWss();
  // A channel still opening for this session would otherwise connect after its end.
  wssClient_->abandonPendingConnection();
}

// Advancing the road makes every reply still on its way drop itself; `roadEnded_` makes late media
// callbacks drop as well.
void OrvTzSdk::endRoad() {
  ++road_;
  roadEnded_ = true;
}

void OrvTzSdk::removeShownViews() {
  // Only the views this facade put there; views of the application's own stay.
  for (const auto& weak : shownViews_) {
    const auto shown = weak.lock();
    if (tzView_ && shown && shown->superview() == tzView_) shown->removeFromSuperview();
  }
  shownViews_.clear();
}

void OrvTzSdk::innerCloseRtc() {
  if (rtc_) rtc_->exitChannel();
  removeShownViews();
  tzView_.reset();
  callbackState(OrvTzSdkState::wssConnected);
}

void OrvTzSdk::closeWss() {
  // Returns at once when no channel is open.
  if (state() == OrvTzSdkState::inited || state() == OrvTzSdkState::none) return;
  OrvLog::i("close wss");
  callbackState(OrvTzSdkState::inited);
  wssClient_->close();
}

// Ends the session, closes the channel, stops recording and returns to `none`, in that order.
void OrvTzSdk::destory() {
  endRTC();
  closeWss();
  // Recording ends with the library; results still on their way are only logged.
  if (asr_) asr_->end();
  callbackState(OrvTzSdkState::none);
}

// ---- session road ----

void OrvTzSdk::startRTC(const std::string& projectId, std::shared_ptr<ui::View> view) {
  OrvLog::i("start rtc");
  if (state() != OrvTzSdkState::inited) {
    reportError(OrvErrorCode::state, "not init or connect already");
    return;
  }
  // Stores the project id and container view, then starts a new road, so replies from an earlier
  // attempt are ignored.
  projectId_ = projectId;
  tzView_ = std::move(view);
  ++road_;
  roadEnded_ = false;
  fetchResourceId();
}

void OrvTzSdk::fetchResourceId() {
  const std::weak_ptr<OrvTzSdk> weak = weak_from_this();
  ORVTHttp::shared().fetchResourceId(
      [weak, road = road_](OrvBaseResponse<std::vector<OrvResource>> reply) {
        const auto self = weak.lock();
        if (!self || self->road_ != road) return;
        if (reply.data) {
          for (const auto& resource : *reply.data) {
            // The first resource with status 0 is used; if there is none, or the reply has no
            // data, the failure is reported.
            if (resource.status == 0) return self->createSession(resource);
          }
        }
        const std::string text = "获取资源id失败" + debugText(reply);
        OrvLog::i(text);
        self->reportError(OrvErrorCode::rtcShow, text);
      },
      [weak, road = road_](ResError error) {
        const auto self = weak.lock();
        if (!self || self->road_ != road) return;
        const std::string text = "获取资源id失败" + debugText(error);
        OrvLog::i(text);
        self->reportError(OrvErrorCode::rtcShow, text);
      });
}

void OrvTzSdk::createSession(const OrvResource& data) {
  const std::weak_ptr<OrvTzSdk> weak = weak_from_this();
  ORVTHttp::shared().createSession(
      data,
      [weak, road = road_](OrvBaseResponse<OrvSessionModel> reply) {
        const auto self = weak.lock();
        // A reply without data ends the road silently, with no error reported.
        if (self && self->road_ == road && reply.data) self->connectWSS(reply.data->sessionId);
      },
      [weak, road = road_](ResError error) {
        const auto self = weak.lock();
        if (!self || self->road_ != road) return;
        const std::string text = "创建session失败" + debugText(error);
        OrvLog::i(text);
        self->reportError(OrvErrorCode::rtcShow, text);
      });
}

void OrvTzSdk::connectWSS(const std::string& sessionId) {
  // Both checks return without an error report, so the state stays at inited.
  if (sessionId.empty()) {
    OrvLog::w("argument projectId is null");
    return;
  }
  if (Cons::signature().empty()) {
    OrvLog::w("signature is null");
    return;
  }
  wssClient_->connectChat("", sessionId, "");
}

void OrvTzSdk::wssOnConnect() {
  // The delegate may end the session inside callbackState; comparing roads afterwards detects
  // that.
  const auto road = road_;
  callbackState(OrvTzSdkState::wssConnected);
  if (road != road_) return;  // the application ended the session from tzSdkOnState
  callbackState(OrvTzSdkState::rtcStarting);
  if (!projectId_) {
    // The channel only opens after startRTC stored a project id; without one there is
    // nothing the server could start.
    OrvLog::w("rtc_open not sent: no project id");
    return;
  }
  wssClient_->sendData(OrvSendMessageModel{qvSessionId_, std::string(rawValue(OrvMessageType::rtc_open)),
                                           *projectId_});
}

void OrvTzSdk::wssOnReceive(const OrvWssResModel& data) {
  // Mock messages are ignored.
  if (data.mock.value_or(false)) return;
  // first_frame moves to talking and last_frame moves back to rtcShowing; the delegate receives
  // the talk result as JSON in either case.
  if (data.type == "first_frame" || data.type == "last_frame") {
    const bool starts = data.type == "first_frame";
    callbackState(starts ? OrvTzSdkState::talking : OrvTzSdkState::rtcShowing);
    if (const auto delegate = sdkDelegate()) {
      const auto json = data.getTalkRes().toJSON();
      if (starts) {
        delegate->tzSdkOnTalkStartWithTalkRes(json);
      } else {
        delegate->tzSdkOnTalkEndWithTalkRes(json);
      }
    }
  } else if (data.type == "rtc_open_info") {
    if (data.channelDetailResponse) {
      startOwt(data.channelDetailResponse->token, data.channelDetailResponse->owtStreamId);
    }
  }
}

void OrvTzSdk::startOwt(const std::string& token, const std::string& owtStreamId) {
  if (rtc_) rtc_->joinChannel(token, owtStreamId);
}

void OrvTzSdk::wssOnError() {
  // Asks the service why the channel failed for this project; the reason is reported only if the
  // road is unchanged. A failed lookup is only logged.
  if (!projectId_) return;
  const std::weak_ptr<OrvTzSdk> weak = weak_from_this();
  ORVTHttp::shared().getWssError(
      *projectId_,
      [weak, road = road_](OrvBaseResponse<OrvSessionErrorModel> reply) {
        const auto self = weak.lock();
        if (self && self->road_ == road && reply.data) {
          self->reportError(OrvErrorCode::wssConnect, reply.data->message);
        }
      },
      [](ResError error) { OrvLog::i("检查连接失败" + debugText(error)); });
}

void OrvTzSdk::rtc(std::shared_ptr<ui::View> remoteView) {
  // Views reported after endRTC are not attached.
  if (roadEnded_) return;  // a back end reporting late: that session has ended
  if (!tzView_) {
    OrvLog::w("containerView is nil");
    return;
  }
  if (!remoteView) return;
  // The remote view fills the container; it is recorded weakly so that endRTC can remove only the
  // views this facade added.
  remoteView->setFrame(tzView_->bounds());
  tzView_->addSubview(remoteView);
  shownViews_.push_back(remoteView);
}

void OrvTzSdk::rtcRemoteShow(const std::string& /*userId*/) {
  if (roadEnded_) return;
  const auto road = road_;
  if (const auto delegate = sdkDelegate()) delegate->tzSdkOnPlayStream();
  if (road != road_) return;  // the application ended the session from tzSdkOnPlayStream
  callbackState(OrvTzSdkState::rtcShowing);
}

void OrvTzSdk::rtcRemoveRemoteView(std::shared_ptr<ui::View> /*view*/) {
  if (const auto delegate = sdkDelegate()) delegate->tzSdkOnStopStream();
}

void OrvTzSdk::rtcJoinChannel(bool joined) {
  // A successful join moves to wssConnected, and with it the poll stops; a failed join is reported
  // even after the session has ended.
  if (joined) {
    if (roadEnded_) return;
    callbackState(OrvTzSdkState::wssConnected);
  } else {
    reportError(OrvErrorCode::rtcJoin, "join room failed");
  }
}

void OrvTzSdk::noSessionExit(std::int64_t code) {
  reportError(OrvErrorCode::rtc_session, "rtc session error=" + decimal(code));
}

// ---- talk, interrupt, FAQ, speech ----

void OrvTzSdk::talk(const std::string& content, const IdCallback& callBack) {
  // Needs an open channel, that is, any state past inited. The message id reaches the callback
  // synchronously.
  if (state() <= OrvTzSdkState::inited) {
    reportError(OrvErrorCode::state, "not connect wss");
    return;
  }
  const auto id = wssClient_->sendMessage(content, std::nullopt, OrvMessageType::answer);
  if (callBack) callBack(id);
}

void OrvTzSdk::breakTalking() {
  // Sends a break only while the digital human is talking.
  if (state() != OrvTzSdkState::talking) return;
  OrvLog::i("break play");
  wssClient_->sendBreak();
}

void OrvTzSdk::ask(const std::string& /*content*/, const TextCallback& /*callBack*/) {
  OrvLog::i("暂不支持此功能");
}

void OrvTzSdk::sendWithFAQ(const std::string& content, bool isWelcome, const TextCallback& callBack) {
  // Called only synchronously, so capturing `callBack` by reference is enough.
  const auto call = [&callBack](const std::optional<std::string>& text) {
    if (callBack) callBack(text);
  };
  if (trimWhiteSpace(content).empty()) {
    OrvLog::i("ask qv content is null");
    return call(std::nullopt);
  }
  if (!projectId_) {
    OrvLog::i("ask qv projectId is nil");
    return call(std::nullopt);
  }
  const std::weak_ptr<OrvTzSdk> weak = weak_from_this();
  ORVTHttp::shared().askFaq(
      *projectId_, qvSessionId_, isWelcome ? std::nullopt : std::optional<std::string>(content),
      isWelcome ? std::optional<std::string>("welcome") : std::nullopt, faqMode_,
      [weak, callBack](OrvBaseResponse<OrvAskFAQ> reply) {
        const auto self = weak.lock();
        if (!self) return;
        const auto& replyText = reply.data ? reply.data->replyText : std::nullopt;
        // An absent or whitespace-only reply is reported as an FAQ error, and the callback is not
        // called.
        if (!replyText || trimWhiteSpace(*replyText).empty()) {
          self->reportError(OrvErrorCode::faq, "ask faq replyText is empty");
          return;
        }
        OrvLog::i("ask send " + *replyText);
        // The reply text goes over the chat channel under the FAQ conversation id; the callback
        // receives its message id.
        const auto id = self->wssClient_->sendMessage(*replyText, self->qvSessionId_,
                                                      OrvMessageType::answer);
        if (callBack) callBack(id);
      },
      [weak](ResError error) {
        const auto self = weak.lock();
        if (!self) return;
        OrvLog::w(error.msg());
        self->reportError(OrvErrorCode::faq, "faq error " + error.msg());
      });
}

void OrvTzSdk::openAsr(std::shared_ptr<const OrvAsrRequestConfig> asrRequestConfig) {
  if (!asr_) return;
  asr_->start(std::make_shared<OrvAsrSource>(), asrRequestConfig, [](bool) {});
}

void OrvTzSdk::stopAsr() {
  if (asr_) asr_->end();
}

void OrvTzSdk::onAsrSegment(const std::string& text, bool isFinal) {
  // After destory the recogniser's last results are only logged (by the wrapper).
  if (state() == OrvTzSdkState::none) return;
  if (isFinal) sendWithFAQ(text, false, nullptr);
}

void OrvTzSdk::asrOnEnd() {
  // When recording ends, the audio session returns to ambient and is activated again; a failure is
  // only logged.
  const auto session = audio::AudioSession::shared();
  if (!session->setCategory(audio::AudioCategory::ambient) ||
      !session->setActive(true, audio::ActivationOptions{})) {
    OrvLog::w("关闭录音失败");
  }
}

// ---- media-configuration poll ----

void OrvTzSdk::innerStartRTC() {
  // Allowed only in wssConnected with a non-empty project id; any other case is reported as a
  // state error.
  if (state() == OrvTzSdkState::wssConnected && projectId_ && !projectId_->empty()) {
    OrvLog::i("begin rtc start, projectId=" + *projectId_);
    startAndPull(*projectId_);
    return;
  }
  reportError(OrvErrorCode::state,
              "not connect or show already，projectId=" + projectId_.value_or("") + "}");
}

void OrvTzSdk::startAndPull(const std::string& projectId) {
  const std::weak_ptr<OrvTzSdk> weak = weak_from_this();
  ORVTHttp::shared().rtcStart(
      projectId,
      [weak, projectId, road = road_](OrvBaseResponse<OrvProjectInfo> reply) {
        const auto self = weak.lock();
        if (!self || self->road_ != road) return;
        // Kept so that a configuration with a token can be joined at the picture's size.
        self->projectInfo_ = std::move(reply.data);
        self->callbackState(OrvTzSdkState::rtcStarting);
        self->timerStartTime_ =
            dispatch::millisecondsSince1970(dispatch::MainQueue::shared().wallNow());
        // A second start must not leave the first poll ticking on its own.
        if (self->queryConfigTimer_) self->queryConfigTimer_->invalidate();
        self->pollJoinRequested_ = false;
        self->queryConfigTimer_ = dispatch::MainQueue::shared().scheduleRepeating(
            std::chrono::seconds(5), [self, projectId] { self->queryConfigTick(projectId); });
      },
      [weak, road = road_](ResError error) {
        const auto self = weak.lock();
        if (!self || self->road_ != road) return;
        OrvLog::w("start rtc failed，" + debugText(error));
        // A failed start closes the channel, which drops the state to inited.
        self->closeWss();
      });
}

void OrvTzSdk::stopPoll() {
  if (queryConfigTimer_) queryConfigTimer_->invalidate();
  queryConfigTimer_.reset();
}

void OrvTzSdk::queryConfigTick(const std::string& projectId) {
  const std::int64_t now = dispatch::millisecondsSince1970(dispatch::MainQueue::shared().wallNow());
  // Both values are milliseconds since the epoch, so the poll gives up once MAX_WAIT_TIME ms have
  // passed since startAndPull's reply; it then falls back to wssConnected, reports the timeout and
  // closes the channel.
  if (now - timerStartTime_ >= MAX_WAIT_TIME) {
    stopPoll();
    callbackState(OrvTzSdkState::wssConnected);
    reportError(OrvErrorCode::rtcShow, "rtc config pull timeout");
    OrvLog::w("close connect by query timeout");
    closeWss();
    return;
  }
  // A join was asked for: no more queries, but a back end that never reports still ends the
  // road at the time limit.
  if (pollJoinRequested_) return;
  const auto self = shared_from_this();
  // Remembers which timer issued this query; a reply for a timer that has since been replaced does
  // not mark the new poll as joined.
  const auto tickTimer = queryConfigTimer_;
  ORVTHttp::shared().queryConfig(
      projectId,
      [self, tickTimer](OrvBaseResponse<OrvRtcConfig> reply) {
        // A configuration with no token means the media is not ready yet; the next tick, 5 s
        // later, asks again.
        if (!reply.data || !reply.data->token || reply.data->token->empty()) {
          OrvLog::v("query rtc config is empty");
          return;
        }
        if (self->state() != OrvTzSdkState::rtcStarting) {
          const std::string text =
              "rtc config ready but state error, state=" + decimal(rawValue(self->state()));
          OrvLog::i(text);
          self->stopPoll();
          self->reportError(OrvErrorCode::state, text);
          return;
        }
        OrvLog::i("join channel");
        const auto attributes =
            self->projectInfo_ ? pictureAttributes(*self->projectInfo_) : std::nullopt;
        // Without picture attributes no join is made, and polling continues.
        if (!attributes) return;
        OrvEstablishData authInfo = reply.data->toEstablishData();
        authInfo.width = pictureWidth(*attributes);
        authInfo.height = pictureHeight(*attributes);
        if (self->rtc_) self->rtc_->joinChannel(authInfo);
        if (tickTimer && tickTimer == self->queryConfigTimer_) self->pollJoinRequested_ = true;
      },
      [self](ResError error) {
        OrvLog::i("query rtc config failed，" + debugText(error));
        self->reportError(OrvErrorCode::rtcShow, "query rtc config failed");
      });
}

}  // namespace tzsdk
