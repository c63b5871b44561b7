#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/trtc/TrtcCloud.h"
#include "platform/trtc/TrtcCloudDelegate.h"
#include "platform/ui/View.h"
#include "src/render/OrvFrameRender.h"
#include "src/rtc/OrvRtc.h"

namespace tzsdk {

// The room back end: enters a room of the real-time cloud as audience, takes the virtual
// human's user there as the anchor, and has the cloud hand the anchor's decoded video as NV12
// pixel buffers to a frame renderer drawing into the preview view, which it hands to the
// delegate like the conference back end's container.
//
// Threads: everything runs on the main queue. The owner calls `joinChannel`, `exitChannel`,
// `newClient` and `initRtc` there, and the cloud delivers its callbacks there (the frame
// renderer made in `onUserVideoAvailable` builds a view, which belongs to the main thread), so
// the fields below have one writer and need no lock. Only the frames themselves arrive on a
// thread of the cloud, straight into the renderer's locked frame queue.
//
// Own it through std::shared_ptr (std::make_shared<OrvTencentRtc>()): the cloud holds it
// weakly as its delegate.
class OrvTencentRtc : public OrvRtc, public trtc::TrtcCloudDelegate {
 public:
  // The picture size a join record without one is drawn at.
  static constexpr std::int64_t kDefaultWidth = 1920;
  static constexpr std::int64_t kDefaultHeight = 1080;

  OrvTencentRtc();
  ~OrvTencentRtc() override;

  using OrvRtc::joinChannel;  // a conference token only logs "join channel" here
  // Returns at once; the outcome reaches the delegate as `rtcJoinChannel`.
  void joinChannel(const OrvEstablishData& authInfo) override;
  // Leaves the room and tells the delegate at once (`rtcRemoveRemoteView`).
  void exitChannel() override;

  // The fields, for the owner and for tests.
  const std::shared_ptr<trtc::TrtcCloud>& mCloud() const { return mCloud_; }
  bool mHasMask() const { return mHasMask_; }
  const std::string& mRemoteUserId() const { return mRemoteUserId_; }
  std::optional<std::int64_t> mAttrWidth() const { return mAttrWidth_; }
  std::optional<std::int64_t> mAttrHeight() const { return mAttrHeight_; }
  const std::shared_ptr<ui::View>& mTxcvvAnchorPreviewView() const {
    return mTxcvvAnchorPreviewView_;
  }
  const std::shared_ptr<OrvFrameRender>& customRender() const { return customRender_; }

  // Prepares the cloud ahead of a join, for an owner that wants the preview view before
  // joining: the same as `newClient()`.
  void initRtc();
  // Takes the shared cloud, registers with it, makes the preview view and keeps local media
  // off. Once only: later calls log a warning.
  void newClient();
  // A new frame renderer for `userId` in `renderView` (replacing an earlier one, whose view
  // leaves the container), then the user's video with custom rendering.
  void startRemoteCustomRender(const std::string& userId, std::shared_ptr<ui::View> renderView);

  // trtc::TrtcCloudDelegate
  void onEnterRoom(std::int64_t result) override;
  void onUserVideoAvailable(const std::string& userId, bool available) override;
  void onFirstVideoFrame(const std::string& userId, trtc::TrtcVideoStreamType streamType,
                         int width, int height) override;
  void onRemoteUserLeaveRoom(const std::string& userId, int reason) override;
  void onError(trtc::TXLiteAVError errCode, const std::optional<std::string>& errMsg,
               const std::optional<trtc::TrtcExtInfo>& extInfo) override;

 private:
  std::shared_ptr<trtc::TrtcCloud> mCloud_;
  bool mHasMask_ = false;
  std::string mRemoteUserId_;
  std::optional<std::int64_t> mAttrWidth_;
  std::optional<std::int64_t> mAttrHeight_;
  std::shared_ptr<ui::View> mTxcvvAnchorPreviewView_;
  std::shared_ptr<OrvFrameRender> customRender_;
};

}  // namespace tzsdk
