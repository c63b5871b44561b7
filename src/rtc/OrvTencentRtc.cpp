/*
 * Drives a room of the real-time cloud for one anchor. newClient takes the shared cloud, registers
 * this object as its delegate, makes the preview view and mutes local media. joinChannel creates
 * the client on demand and records the anchor id, mask flag and picture size before entering as
 * audience. The cloud's callbacks then pick the anchor's video, build a frame renderer into the
 * preview view, and pass each join, show, removal and error on to the delegate. exitChannel undoes
 * the room and the rendering, and keeps the anchor id and size until the next join overwrites
 * them.
 */
#include "src/rtc/OrvTencentRtc.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>

#include "src/log/OrvLog.h"

namespace tzsdk {
namespace {

using trtc::TrtcVideoStreamType;

// Milliseconds placed in the volume-evaluation parameters sent in newClient.
constexpr std::int64_t kVolumeEvaluationIntervalMs = 300;

// Decimal digits, optionally after one plus sign, from 0 to 4294967295; anything else is 0.
std::uint32_t sdkAppIdOf(const std::optional<std::string>& appId) {
  if (!appId) return 0;
  std::string_view text = *appId;
  if (text.starts_with('+')) text.remove_prefix(1);
  // The digit check rejects signs and spaces before from_chars runs, so a second '+' or a '-'
  // yields 0 and not a partial parse.
  if (text.empty() || !std::all_of(text.begin(), text.end(),
                                   [](char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size() ? value : 0;
}

}  // namespace

OrvTencentRtc::OrvTencentRtc() = default;

OrvTencentRtc::~OrvTencentRtc() = default;

void OrvTencentRtc::initRtc() { newClient(); }

void OrvTencentRtc::newClient() {
  OrvLog::i("new client");
  // A second call returns here, so the delegate is registered once and the preview view is never
  // replaced.
  if (mCloud_) {
    OrvLog::w("rtc hase already init");
    return;
  }
  mCloud_ = trtc::TrtcCloud::sharedInstance();
  // If this object is not owned by a std::shared_ptr, the lock yields null and the cloud is handed
  // an empty weak reference, so no callbacks reach it.
  const auto self = std::static_pointer_cast<OrvTencentRtc>(weak_from_this().lock());
  mCloud_->addDelegate(std::weak_ptr<trtc::TrtcCloudDelegate>(self));

  mTxcvvAnchorPreviewView_ = ui::View::make();
  mTxcvvAnchorPreviewView_->setBackgroundColor(ui::Color::clear());

  // As audience the back end only receives, so local camera and microphone stay muted from the
  // start.
  mCloud_->muteLocalVideo(TrtcVideoStreamType::big, true);
  mCloud_->muteLocalAudio(true);

  trtc::TrtcAudioVolumeEvaluateParams volumeParams;
  volumeParams.interval = kVolumeEvaluationIntervalMs;
  mCloud_->enableAudioVolumeEvaluation(false, volumeParams);

  trtc::TrtcNetworkQosParam qosParam;
  qosParam.preference = trtc::TrtcVideoQosPreference::smooth;
  mCloud_->setNetworkQosParam(qosParam);
}

void OrvTencentRtc::joinChannel(const OrvEstablishData& authInfo) {
  OrvRtc::joinChannel(authInfo);
  // Allows joining without initRtc: the client is created on the first join.
  if (!mCloud_) newClient();
  // The anchor filter in onUserVideoAvailable compares against this id; an empty id lets the first
  // user with video become the anchor.
  mRemoteUserId_ = authInfo.virtualHumanId;
  mHasMask_ = authInfo.alpha;

  trtc::TrtcParams params;
  // An app id missing or not a plain unsigned 32-bit decimal goes to the cloud as 0.
  params.sdkAppId = sdkAppIdOf(authInfo.appId);
  params.userId = authInfo.userId.value_or("");
  params.strRoomId = authInfo.channelId.value_or("");
  params.userSig = authInfo.token.value_or("");
  params.role = trtc::TrtcRoleType::audience;
  mCloud_->enterRoom(params, trtc::TrtcAppScene::videoCall);

  // The size is read only when startRemoteCustomRender builds a renderer; an absent value falls
  // back to 1920 by 1080.
  mAttrWidth_ = authInfo.width;
  mAttrHeight_ = authInfo.height;
}

void OrvTencentRtc::exitChannel() {
  OrvRtc::exitChannel();
  if (mCloud_) {
    mCloud_->stopAllRemoteView();
    mCloud_->exitRoom();
  }
  // The delegate is told even when there was no cloud, and it receives the preview view, which may
  // be null if newClient never ran.
  if (const auto owner = delegate()) owner->rtcRemoveRemoteView(mTxcvvAnchorPreviewView_);
  if (mTxcvvAnchorPreviewView_) {
    if (const auto rendered = mTxcvvAnchorPreviewView_->firstSubview()) {
      rendered->removeFromSuperview();
    }
  }
  // Dropping the renderer here makes the next startRemoteCustomRender find no previous renderer to
  // detach.
  customRender_.reset();
}

void OrvTencentRtc::onEnterRoom(std::int64_t result) {
  // Only a positive result counts as success. For example, a result of -100 reports false and logs
  // "enter room failed -100".
  if (result >= 1) {
    if (const auto owner = delegate()) owner->rtcJoinChannel(true);
    OrvLog::i("enter room success");
  } else {
    if (const auto owner = delegate()) owner->rtcJoinChannel(false);
    OrvLog::i("enter room failed " + std::to_string(result));
  }
}

void OrvTencentRtc::onUserVideoAvailable(const std::string& userId, bool available) {
  OrvLog::i(std::string("onUserVideoAvalilable available ") + (available ? "true" : "false") +
            "，userId " + userId + "，anchor=" + mRemoteUserId_);
  // Example: with anchor "vh1", a report for "u2" is ignored. With no anchor yet, any user passes
  // and is adopted at the next step.
  if (userId != mRemoteUserId_ && !mRemoteUserId_.empty()) return;  // not the anchor
  if (available) {
    mRemoteUserId_ = userId;
    if (const auto owner = delegate()) owner->rtc(mTxcvvAnchorPreviewView_);
    if (mCloud_) {
      trtc::TrtcRenderParams renderParams;
      renderParams.fillMode = trtc::TrtcVideoFillMode::fit;
      mCloud_->setRemoteRenderParams(userId, TrtcVideoStreamType::big, renderParams);
    }
    // This runs even without a cloud: the renderer is still replaced, and only the cloud calls are
    // skipped.
    startRemoteCustomRender(userId, mTxcvvAnchorPreviewView_);
  } else if (userId == mRemoteUserId_) {
    if (const auto owner = delegate()) owner->rtcRemoveRemoteView(mTxcvvAnchorPreviewView_);
  }
}

void OrvTencentRtc::startRemoteCustomRender(const std::string& userId,
                                            std::shared_ptr<ui::View> renderView) {
  // A renderer draws into a container; without one there is nothing to draw into.
  if (!renderView) return;
  // The renderer takes the mask flag and the stored size at the moment of creation. A join after
  // this does not resize it until a new renderer is made.
  auto previous = std::exchange(
      customRender_,
      OrvFrameRender::make(std::move(renderView), mHasMask_, mAttrWidth_.value_or(kDefaultWidth),
                           mAttrHeight_.value_or(kDefaultHeight)));
  // The replaced renderer's view leaves too: under a masked picture it would show its last
  // frame through the transparent parts.
  if (previous && previous->renderView()) previous->renderView()->removeFromSuperview();
  if (!mCloud_) return;
  mCloud_->setRemoteVideoRenderDelegate(userId, customRender_, trtc::TrtcVideoPixelFormat::nv12,
                                        trtc::TrtcVideoBufferType::pixelBuffer);
  // No view is passed because frames go to the custom render delegate set just above.
  mCloud_->startRemoteView(userId, TrtcVideoStreamType::big, nullptr);
}

void OrvTencentRtc::onFirstVideoFrame(const std::string& userId, TrtcVideoStreamType, int, int) {
  if (const auto owner = delegate()) owner->rtcRemoteShow(userId);
}

// The view is removed when any remote user leaves, whoever it is.
void OrvTencentRtc::onRemoteUserLeaveRoom(const std::string&, int) {
  if (const auto owner = delegate()) owner->rtcRemoveRemoteView(mTxcvvAnchorPreviewView_);
}

// Every error ends in noSessionExit with the raw code; a missing camera permission only changes
// the log line.
void OrvTencentRtc::onError(trtc::TXLiteAVError errCode, const std::optional<std::string>& errMsg,
                            const std::optional<trtc::TrtcExtInfo>&) {
  if (errCode == trtc::TXLiteAVError::cameraNotAuthorized) {
    OrvLog::w("current application is not authorized to use the camera");
  } else {
    OrvLog::w("onError code=" + trtc::debugText(errCode) + ", msg=" + errMsg.value_or(""));
  }
  if (const auto owner = delegate()) owner->noSessionExit(static_cast<std::int64_t>(errCode));
}

}  // namespace tzsdk
