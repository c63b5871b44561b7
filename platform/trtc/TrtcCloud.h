#pragma once

#include <memory>
#include <string>

#include "platform/trtc/TrtcAudioVolumeEvaluateParams.h"
#include "platform/trtc/TrtcCloudDelegate.h"
#include "platform/trtc/TrtcDefines.h"
#include "platform/trtc/TrtcNetworkQosParam.h"
#include "platform/trtc/TrtcParams.h"
#include "platform/trtc/TrtcRenderParams.h"
#include "platform/trtc/TrtcVideoRenderDelegate.h"
#include "platform/ui/View.h"

namespace tzsdk::trtc {

// The real-time room cloud: enter and leave a room, receive remote users' video, and hear
// about it through the registered delegates. Calls return at once; outcomes arrive as
// callbacks. One cloud serves the whole process (`sharedInstance`).
class TrtcCloud {
 public:
  virtual ~TrtcCloud() = default;

  // The process-wide cloud: the installed one, else the built-in one. This platform has no
  // cloud client of its own, so the built-in one is the simulated cloud
  // (SimulatedTrtcCloud::shared()); an application brings a real one with `installSharedInstance`.
  static std::shared_ptr<TrtcCloud> sharedInstance();
  // Makes `sharedInstance` answer `cloud` (nullptr: the built-in one again). Returns the cloud
  // installed before, nullptr when it was the built-in one.
  static std::shared_ptr<TrtcCloud> installSharedInstance(std::shared_ptr<TrtcCloud> cloud);

  // Delegates are held weakly; one that is gone is skipped. Adding one twice adds it once.
  virtual void addDelegate(std::weak_ptr<TrtcCloudDelegate> delegate) = 0;
  virtual void removeDelegate(const TrtcCloudDelegate* delegate) = 0;

  virtual void muteLocalVideo(TrtcVideoStreamType streamType, bool mute) = 0;
  virtual void muteLocalAudio(bool mute) = 0;
  virtual void enableAudioVolumeEvaluation(bool enable,
                                           const TrtcAudioVolumeEvaluateParams& params) = 0;
  virtual void setNetworkQosParam(const TrtcNetworkQosParam& param) = 0;

  // The result arrives as onEnterRoom; a room already entered is left first.
  virtual void enterRoom(const TrtcParams& params, TrtcAppScene scene) = 0;
  virtual void exitRoom() = 0;

  virtual void setRemoteRenderParams(const std::string& userId, TrtcVideoStreamType streamType,
                                     const TrtcRenderParams& params) = 0;
  // Every decoded frame of `userId` goes to `delegate` (held weakly), on a thread of the
  // cloud, in `pixelFormat` carried as `bufferType`; an empty `delegate` stops that. Returns 0,
  // or -1 when the cloud cannot deliver that format.
  virtual int setRemoteVideoRenderDelegate(const std::string& userId,
                                           std::weak_ptr<TrtcVideoRenderDelegate> delegate,
                                           TrtcVideoPixelFormat pixelFormat,
                                           TrtcVideoBufferType bufferType) = 0;
  // Starts receiving and decoding the user's stream; `view` (may be absent) is where the cloud
  // would draw it itself.
  virtual void startRemoteView(const std::string& userId, TrtcVideoStreamType streamType,
                               std::shared_ptr<ui::View> view) = 0;
  virtual void stopAllRemoteView() = 0;
};

}  // namespace tzsdk::trtc
