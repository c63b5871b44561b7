#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/trtc/TrtcCloud.h"
#include "platform/trtc/simulated/SimulatedRemoteVideo.h"

namespace tzsdk::trtc {

// An in-process room cloud for the platform without one. It records every call with its
// arguments, answers room entry as scripted, holds remote users whose video can become
// available or unavailable and who can leave, and reports errors on demand. Callbacks come on
// the main queue, in the order their causes happened; those about the room (entry result,
// users' video, first frames, users leaving) are dropped when the room is left, re-entered or
// the cloud reset before they are delivered.
//
// Frames come from the cloud's frame thread: a remote user's frames reach the render delegate
// registered for that user (NV12 pixel buffers only) while the local user is in the room, the
// user's video is available and the user's view was started; `onFirstVideoFrame` follows the
// first frame so delivered after each start of reception. Frames are made on demand
// (`pushFrame`) or at a set rate (`setFrameRate`).
//
//   auto cloud = SimulatedTrtcCloud::make();
//   TrtcCloud::installSharedInstance(cloud);
//   cloud->addRemoteUser("anchor", {.alphaMask = true});
//   cloud->setUserVideoAvailable("anchor", true);
//   ... the library enters the room, registers its renderer, starts the view ...
//   cloud->pushFrame("anchor");
//
// Every method is safe from any thread.
class SimulatedTrtcCloud final : public TrtcCloud,
                                 public std::enable_shared_from_this<SimulatedTrtcCloud> {
 public:
  static constexpr std::int64_t kDefaultEnterRoomResult = 120;  // "entered after 120 ms"

  // The process-wide simulated cloud: what TrtcCloud::sharedInstance() gives unless another
  // cloud is installed. Paced by the system clock.
  static std::shared_ptr<SimulatedTrtcCloud> shared();
  // A cloud of its own; its frame rate follows `clock` (the system clock when absent).
  static std::shared_ptr<SimulatedTrtcCloud> make(std::shared_ptr<dispatch::Clock> clock = nullptr);
  ~SimulatedTrtcCloud() override;

  SimulatedTrtcCloud(const SimulatedTrtcCloud&) = delete;
  SimulatedTrtcCloud& operator=(const SimulatedTrtcCloud&) = delete;

  // Back to as made: no calls recorded, no delegates, no users, default scripts, out of the
  // room, no frame rate, callbacks not yet delivered dropped. Returns once the frame thread has
  // finished what it was doing.
  void reset();

  // --- Scripting the room

  // The result the next room entries report (1 or more: entered after that many ms; 0 or
  // below: refused). A refused entry leaves the local user outside the room.
  void setEnterRoomResult(std::int64_t result);
  // A user in the room (replacing one of that id), video not yet available.
  void addRemoteUser(const std::string& userId, SimulatedRemoteVideo video = {});
  // Reported while the local user is in the room; otherwise reported at the next entry when
  // available. Adds the user when there is none of that id.
  void setUserVideoAvailable(const std::string& userId, bool available);
  // The user leaves (reported while the local user is in the room); unknown ids do nothing.
  void removeRemoteUser(const std::string& userId, int reason = 0);
  // Reports an error now, in the room or not.
  void raiseError(TXLiteAVError code, std::optional<std::string> message = std::nullopt,
                  std::optional<TrtcExtInfo> extInfo = std::nullopt);

  // --- Frames

  // Frames a second for every user being received (0, the default: only `pushFrame`).
  void setFrameRate(double framesPerSecond);
  // One frame of the user's camera, from the frame thread; dropped when the user is not being
  // received then.
  void pushFrame(const std::string& userId);
  // A given frame (absent: a frame without pixel buffer), under the same rule.
  void pushFrame(const std::string& userId, std::shared_ptr<video::PixelBuffer> pixelBuffer);
  // Returns once the frame thread has handled everything pushed before (at once on that thread).
  void waitForFrameThread();
  bool isFrameThreadCurrent() const { return frameThread_->isCurrent(); }

  // --- What the cloud was asked, and where it stands

  // Every call in order, as text: `enterRoom(sdkAppId: 42, userId: "u", strRoomId: "r",
  // userSig: "s", role: 21, scene: 0)`, `muteLocalVideo(0, true)`, `startRemoteView("a", 0,
  // nil)` ... (see the implementation for each form).
  std::vector<std::string> calls() const;
  void clearCalls();

  struct RoomEntry {
    TrtcParams params;
    TrtcAppScene scene = TrtcAppScene::videoCall;
  };
  std::optional<RoomEntry> lastRoomEntry() const;
  bool isInRoom() const;
  // Delegates registered and still alive.
  std::size_t delegateCount() const;
  std::shared_ptr<TrtcVideoRenderDelegate> renderDelegate(const std::string& userId) const;
  std::optional<TrtcRenderParams> remoteRenderParams(const std::string& userId) const;
  // Whether the user's frames would be delivered now.
  bool isReceiving(const std::string& userId) const;
  // Frames handed to the user's render delegate so far.
  std::uint64_t deliveredFrameCount(const std::string& userId) const;

  // --- TrtcCloud
  void addDelegate(std::weak_ptr<TrtcCloudDelegate> delegate) override;
  void removeDelegate(const TrtcCloudDelegate* delegate) override;
  void muteLocalVideo(TrtcVideoStreamType streamType, bool mute) override;
  void muteLocalAudio(bool mute) override;
  void enableAudioVolumeEvaluation(bool enable,
                                   const TrtcAudioVolumeEvaluateParams& params) override;
  void setNetworkQosParam(const TrtcNetworkQosParam& param) override;
  void enterRoom(const TrtcParams& params, TrtcAppScene scene) override;
  void exitRoom() override;
  void setRemoteRenderParams(const std::string& userId, TrtcVideoStreamType streamType,
                             const TrtcRenderParams& params) override;
  int setRemoteVideoRenderDelegate(const std::string& userId,
                                   std::weak_ptr<TrtcVideoRenderDelegate> delegate,
                                   TrtcVideoPixelFormat pixelFormat,
                                   TrtcVideoBufferType bufferType) override;
  void startRemoteView(const std::string& userId, TrtcVideoStreamType streamType,
                       std::shared_ptr<ui::View> view) override;
  void stopAllRemoteView() override;

  // Only `make` and `shared` build one: callbacks reach the cloud through weak references.
  class Passkey {
    friend class SimulatedTrtcCloud;
    Passkey() = default;
  };
  SimulatedTrtcCloud(Passkey, std::shared_ptr<dispatch::Clock> clock);

 private:
  struct RemoteUser {
    SimulatedRemoteVideo video;
    bool videoAvailable = false;
    // The picture painted once; each frame is a copy of it, as a decoder hands out a fresh
    // buffer per frame.
    std::shared_ptr<const video::PixelBuffer> painted;
  };
  // What the local side set up to receive one user: kept across that user's comings and goings.
  struct Reception {
    std::weak_ptr<TrtcVideoRenderDelegate> renderDelegate;
    std::optional<TrtcRenderParams> renderParams;
    bool viewStarted = false;
    bool firstFrameSent = false;
    std::uint64_t delivered = 0;
  };
  using Callback = std::function<void(TrtcCloudDelegate&)>;
  // Which deliveries still count: the reset epoch always, the room generation for room events.
  struct Stamp {
    std::uint64_t epoch = 0;
    std::optional<std::uint64_t> room;
  };

  void record(std::string call);
  Stamp roomStampLocked() const { return {epoch_, roomGeneration_}; }
  void deliver(Stamp stamp, Callback callback);
  void leaveRoomLocked();
  bool isReceivingLocked(const std::string& userId) const;
  void deliverFrame(const std::string& userId, std::optional<std::shared_ptr<video::PixelBuffer>> given);
  void scheduleTickLocked(std::uint64_t rateEpoch, dispatch::Duration interval,
                          dispatch::TimePoint due);
  void tick(std::uint64_t rateEpoch, dispatch::Duration interval, dispatch::TimePoint due);

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<std::weak_ptr<TrtcCloudDelegate>> delegates_;
  std::int64_t enterRoomResult_ = kDefaultEnterRoomResult;
  std::optional<RoomEntry> lastRoomEntry_;
  bool inRoom_ = false;
  std::map<std::string, RemoteUser> users_;
  std::map<std::string, Reception> receptions_;
  std::uint64_t epoch_ = 0;           // moves on at each reset
  std::uint64_t roomGeneration_ = 0;  // moves on at each entry, exit and reset
  std::uint64_t rateEpoch_ = 0;       // moves on at each frame-rate change and reset
  std::atomic<bool> closing_{false};
  const std::shared_ptr<dispatch::Clock> clock_;

  std::unique_ptr<dispatch::SerialQueue> frameThread_;  // last: stops before the rest goes
};

}  // namespace tzsdk::trtc
