#include "platform/trtc/simulated/SimulatedTrtcCloud.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <utility>

#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/SystemClock.h"

namespace tzsdk::trtc {
namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }
std::string truth(bool value) { return value ? "true" : "false"; }
std::string number(auto value) { return std::to_string(rawValue(value)); }

std::shared_ptr<video::PixelBuffer> copyOf(const video::PixelBuffer& source) {
  const video::ConstPlane luma = source.plane(0);
  const video::ConstPlane chroma = source.plane(1);
  return video::PixelBuffer::makeNV12(
      source.width(), source.height(),
      {luma.data, static_cast<std::size_t>(luma.bytesPerRow) * luma.height}, luma.bytesPerRow,
      {chroma.data, static_cast<std::size_t>(chroma.bytesPerRow) * chroma.height},
      chroma.bytesPerRow);
}

bool sameOwner(const std::weak_ptr<TrtcCloudDelegate>& a,
               const std::weak_ptr<TrtcCloudDelegate>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

std::shared_ptr<SimulatedTrtcCloud> SimulatedTrtcCloud::shared() {
  static const std::shared_ptr<SimulatedTrtcCloud> instance = make();
  return instance;
}

std::shared_ptr<SimulatedTrtcCloud> SimulatedTrtcCloud::make(
    std::shared_ptr<dispatch::Clock> clock) {
  return std::make_shared<SimulatedTrtcCloud>(Passkey{}, std::move(clock));
}

SimulatedTrtcCloud::SimulatedTrtcCloud(Passkey, std::shared_ptr<dispatch::Clock> clock)
    : clock_(clock ? std::move(clock) : dispatch::SystemClock::shared()),
      frameThread_(std::make_unique<dispatch::SerialQueue>("trtc.frames", clock_)) {}

SimulatedTrtcCloud::~SimulatedTrtcCloud() { closing_ = true; }

void SimulatedTrtcCloud::reset() {
  {
    std::lock_guard lock(mutex_);
    calls_.clear();
    delegates_.clear();
    enterRoomResult_ = kDefaultEnterRoomResult;
    lastRoomEntry_.reset();
    inRoom_ = false;
    users_.clear();
    receptions_.clear();
    ++epoch_;
    ++roomGeneration_;
    ++rateEpoch_;
  }
  waitForFrameThread();
}

// --- Scripting the room

void SimulatedTrtcCloud::setEnterRoomResult(std::int64_t result) {
  std::lock_guard lock(mutex_);
  enterRoomResult_ = result;
}

void SimulatedTrtcCloud::addRemoteUser(const std::string& userId, SimulatedRemoteVideo video) {
  std::lock_guard lock(mutex_);
  RemoteUser user;
  user.video = std::move(video);
  users_[userId] = std::move(user);
  receptions_[userId].firstFrameSent = false;
}

void SimulatedTrtcCloud::setUserVideoAvailable(const std::string& userId, bool available) {
  std::lock_guard lock(mutex_);
  users_[userId].videoAvailable = available;
  if (!available) receptions_[userId].firstFrameSent = false;
  if (!inRoom_) return;
  deliver(roomStampLocked(), [userId, available](TrtcCloudDelegate& delegate) {
    delegate.onUserVideoAvailable(userId, available);
  });
}

void SimulatedTrtcCloud::removeRemoteUser(const std::string& userId, int reason) {
  std::lock_guard lock(mutex_);
  if (users_.erase(userId) == 0) return;
  receptions_[userId].firstFrameSent = false;
  if (!inRoom_) return;
  deliver(roomStampLocked(), [userId, reason](TrtcCloudDelegate& delegate) {
    delegate.onRemoteUserLeaveRoom(userId, reason);
  });
}

void SimulatedTrtcCloud::raiseError(TXLiteAVError code, std::optional<std::string> message,
                                    std::optional<TrtcExtInfo> extInfo) {
  std::lock_guard lock(mutex_);
  deliver({epoch_, std::nullopt},
          [code, message = std::move(message), extInfo = std::move(extInfo)](
              TrtcCloudDelegate& delegate) { delegate.onError(code, message, extInfo); });
}

// --- Frames

void SimulatedTrtcCloud::setFrameRate(double framesPerSecond) {
  std::lock_guard lock(mutex_);
  const std::uint64_t rateEpoch = ++rateEpoch_;
  if (!(framesPerSecond > 0)) return;
  const auto interval = std::chrono::duration_cast<dispatch::Duration>(
      std::chrono::duration<double>(1.0 / framesPerSecond));
  scheduleTickLocked(rateEpoch, interval, clock_->now() + interval);
}

void SimulatedTrtcCloud::scheduleTickLocked(std::uint64_t rateEpoch, dispatch::Duration interval,
                                            dispatch::TimePoint due) {
  frameThread_->postAfter(due - clock_->now(), [weak = weak_from_this(), rateEpoch, interval, due] {
    if (const auto self = weak.lock()) self->tick(rateEpoch, interval, due);
  });
}

void SimulatedTrtcCloud::tick(std::uint64_t rateEpoch, dispatch::Duration interval,
                              dispatch::TimePoint due) {
  std::vector<std::string> receiving;
  {
    std::lock_guard lock(mutex_);
    if (rateEpoch != rateEpoch_ || closing_) return;
    for (const auto& [userId, reception] : receptions_) {
      if (isReceivingLocked(userId)) receiving.push_back(userId);
    }
  }
  for (const auto& userId : receiving) deliverFrame(userId, std::nullopt);
  std::lock_guard lock(mutex_);
  if (rateEpoch != rateEpoch_ || closing_) return;
  // Ticks keep to their own times; a late one is followed by at most one at once, not by a
  // burst of every tick it missed.
  scheduleTickLocked(rateEpoch, interval, std::max(due + interval, clock_->now()));
}

void SimulatedTrtcCloud::pushFrame(const std::string& userId) {
  frameThread_->post([weak = weak_from_this(), userId] {
    if (const auto self = weak.lock()) self->deliverFrame(userId, std::nullopt);
  });
}

void SimulatedTrtcCloud::pushFrame(const std::string& userId,
                                   std::shared_ptr<video::PixelBuffer> pixelBuffer) {
  frameThread_->post([weak = weak_from_this(), userId, pixelBuffer = std::move(pixelBuffer)] {
    if (const auto self = weak.lock()) self->deliverFrame(userId, pixelBuffer);
  });
}

void SimulatedTrtcCloud::deliverFrame(const std::string& userId,
                                      std::optional<std::shared_ptr<video::PixelBuffer>> given) {
  if (closing_) return;
  std::shared_ptr<TrtcVideoRenderDelegate> target;
  SimulatedRemoteVideo video;
  std::shared_ptr<const video::PixelBuffer> painted;
  bool first = false;
  Stamp stamp;
  {
    std::lock_guard lock(mutex_);
    if (!isReceivingLocked(userId)) return;
    Reception& reception = receptions_[userId];
    target = reception.renderDelegate.lock();
    if (!target) return;
    video = users_[userId].video;
    painted = users_[userId].painted;
    first = !reception.firstFrameSent;
    reception.firstFrameSent = true;
    stamp = roomStampLocked();
  }
  TrtcVideoFrame frame;
  if (given) {
    frame.pixelBuffer = std::move(*given);
  } else {
    if (!painted) {
      painted = video.makeFrame();
      std::lock_guard lock(mutex_);
      const auto user = users_.find(userId);
      if (user != users_.end() && user->second.video == video) user->second.painted = painted;
    }
    if (painted) frame.pixelBuffer = copyOf(*painted);
  }
  frame.width = frame.pixelBuffer ? frame.pixelBuffer->width() : 0;
  frame.height = frame.pixelBuffer ? frame.pixelBuffer->height() : 0;
  frame.timestampMs = static_cast<std::uint64_t>(dispatch::millisecondsSince1970(clock_->wallNow()));
  target->onRenderVideoFrame(frame, userId, rawValue(TrtcVideoStreamType::big));
  target.reset();  // a renderer dropped meanwhile goes here, on this thread; it allows that

  std::lock_guard lock(mutex_);
  if (stamp.epoch != epoch_) return;
  ++receptions_[userId].delivered;
  if (first) {
    deliver(stamp, [userId, width = frame.width, height = frame.height](TrtcCloudDelegate& delegate) {
      delegate.onFirstVideoFrame(userId, TrtcVideoStreamType::big, width, height);
    });
  }
}

void SimulatedTrtcCloud::waitForFrameThread() {
  if (frameThread_->isCurrent()) return;
  std::promise<void> handled;
  auto done = handled.get_future();
  if (!frameThread_->post([&handled] { handled.set_value(); })) return;  // the process exits
  done.wait();
}

// --- Inspection

std::vector<std::string> SimulatedTrtcCloud::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void SimulatedTrtcCloud::clearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

std::optional<SimulatedTrtcCloud::RoomEntry> SimulatedTrtcCloud::lastRoomEntry() const {
  std::lock_guard lock(mutex_);
  return lastRoomEntry_;
}

bool SimulatedTrtcCloud::isInRoom() const {
  std::lock_guard lock(mutex_);
  return inRoom_;
}

std::size_t SimulatedTrtcCloud::delegateCount() const {
  std::lock_guard lock(mutex_);
  std::size_t alive = 0;
  for (const auto& delegate : delegates_) alive += delegate.expired() ? 0 : 1;
  return alive;
}

std::shared_ptr<TrtcVideoRenderDelegate> SimulatedTrtcCloud::renderDelegate(
    const std::string& userId) const {
  std::lock_guard lock(mutex_);
  const auto found = receptions_.find(userId);
  return found == receptions_.end() ? nullptr : found->second.renderDelegate.lock();
}

std::optional<TrtcRenderParams> SimulatedTrtcCloud::remoteRenderParams(
    const std::string& userId) const {
  std::lock_guard lock(mutex_);
  const auto found = receptions_.find(userId);
  return found == receptions_.end() ? std::nullopt : found->second.renderParams;
}

bool SimulatedTrtcCloud::isReceiving(const std::string& userId) const {
  std::lock_guard lock(mutex_);
  return isReceivingLocked(userId);
}

std::uint64_t SimulatedTrtcCloud::deliveredFrameCount(const std::string& userId) const {
  std::lock_guard lock(mutex_);
  const auto found = receptions_.find(userId);
  return found == receptions_.end() ? 0 : found->second.delivered;
}

bool SimulatedTrtcCloud::isReceivingLocked(const std::string& userId) const {
  if (!inRoom_) return false;
  const auto user = users_.find(userId);
  const auto reception = receptions_.find(userId);
  return user != users_.end() && user->second.videoAvailable && reception != receptions_.end() &&
         reception->second.viewStarted && !reception->second.renderDelegate.expired();
}

// --- TrtcCloud

void SimulatedTrtcCloud::addDelegate(std::weak_ptr<TrtcCloudDelegate> delegate) {
  std::lock_guard lock(mutex_);
  record("addDelegate()");
  std::erase_if(delegates_, [](const auto& known) { return known.expired(); });
  if (delegate.expired()) return;
  for (const auto& known : delegates_) {
    if (sameOwner(known, delegate)) return;
  }
  delegates_.push_back(std::move(delegate));
}

void SimulatedTrtcCloud::removeDelegate(const TrtcCloudDelegate* delegate) {
  std::lock_guard lock(mutex_);
  record("removeDelegate()");
  std::erase_if(delegates_, [delegate](const auto& known) {
    const auto alive = known.lock();
    return !alive || alive.get() == delegate;
  });
}

void SimulatedTrtcCloud::muteLocalVideo(TrtcVideoStreamType streamType, bool mute) {
  std::lock_guard lock(mutex_);
  record("muteLocalVideo(" + number(streamType) + ", " + truth(mute) + ")");
}

void SimulatedTrtcCloud::muteLocalAudio(bool mute) {
  std::lock_guard lock(mutex_);
  record("muteLocalAudio(" + truth(mute) + ")");
}

void SimulatedTrtcCloud::enableAudioVolumeEvaluation(bool enable,
                                                     const TrtcAudioVolumeEvaluateParams& params) {
  std::lock_guard lock(mutex_);
  record("enableAudioVolumeEvaluation(" + truth(enable) +
         ", interval: " + std::to_string(params.interval) + ")");
}

void SimulatedTrtcCloud::setNetworkQosParam(const TrtcNetworkQosParam& param) {
  std::lock_guard lock(mutex_);
  record("setNetworkQosParam(preference: " + number(param.preference) + ")");
}

void SimulatedTrtcCloud::enterRoom(const TrtcParams& params, TrtcAppScene scene) {
  std::lock_guard lock(mutex_);
  record("enterRoom(sdkAppId: " + std::to_string(params.sdkAppId) +
         ", userId: " + quoted(params.userId) + ", strRoomId: " + quoted(params.strRoomId) +
         ", userSig: " + quoted(params.userSig) + ", role: " + number(params.role) +
         ", scene: " + number(scene) + ")");
  lastRoomEntry_ = RoomEntry{params, scene};
  if (inRoom_) {
    leaveRoomLocked();
  } else {
    ++roomGeneration_;  // an earlier entry's answer, still on its way, no longer counts
  }
  const std::int64_t result = enterRoomResult_;
  inRoom_ = result > 0;
  const Stamp stamp = roomStampLocked();
  deliver(stamp, [result](TrtcCloudDelegate& delegate) { delegate.onEnterRoom(result); });
  if (!inRoom_) return;
  // Users already publishing are announced once the room is entered.
  for (const auto& [userId, user] : users_) {
    if (!user.videoAvailable) continue;
    deliver(stamp, [id = userId](TrtcCloudDelegate& delegate) {
      delegate.onUserVideoAvailable(id, true);
    });
  }
}

void SimulatedTrtcCloud::exitRoom() {
  std::lock_guard lock(mutex_);
  record("exitRoom()");
  leaveRoomLocked();
}

void SimulatedTrtcCloud::leaveRoomLocked() {
  inRoom_ = false;
  ++roomGeneration_;
  // What was set up to receive users belongs to the room left.
  for (auto& [userId, reception] : receptions_) {
    const std::uint64_t delivered = reception.delivered;
    reception = Reception{};
    reception.delivered = delivered;
  }
}

void SimulatedTrtcCloud::setRemoteRenderParams(const std::string& userId,
                                               TrtcVideoStreamType streamType,
                                               const TrtcRenderParams& params) {
  std::lock_guard lock(mutex_);
  record("setRemoteRenderParams(" + quoted(userId) + ", " + number(streamType) +
         ", fillMode: " + number(params.fillMode) + ")");
  if (streamType == TrtcVideoStreamType::big) receptions_[userId].renderParams = params;
}

int SimulatedTrtcCloud::setRemoteVideoRenderDelegate(
    const std::string& userId, std::weak_ptr<TrtcVideoRenderDelegate> delegate,
    TrtcVideoPixelFormat pixelFormat, TrtcVideoBufferType bufferType) {
  std::lock_guard lock(mutex_);
  record("setRemoteVideoRenderDelegate(" + quoted(userId) + ", " +
         (delegate.expired() ? "nil" : "delegate") + ", " + number(pixelFormat) + ", " +
         number(bufferType) + ")");
  Reception& reception = receptions_[userId];
  if (delegate.expired()) {
    reception.renderDelegate.reset();
    return 0;
  }
  // The simulated decoder only hands out NV12 pixel buffers.
  if (pixelFormat != TrtcVideoPixelFormat::nv12 ||
      bufferType != TrtcVideoBufferType::pixelBuffer) {
    return -1;
  }
  reception.renderDelegate = std::move(delegate);
  return 0;
}

void SimulatedTrtcCloud::startRemoteView(const std::string& userId,
                                         TrtcVideoStreamType streamType,
                                         std::shared_ptr<ui::View> view) {
  std::lock_guard lock(mutex_);
  record("startRemoteView(" + quoted(userId) + ", " + number(streamType) + ", " +
         (view ? "view" : "nil") + ")");
  if (streamType != TrtcVideoStreamType::big) return;  // only the big stream is simulated
  Reception& reception = receptions_[userId];
  if (!reception.viewStarted) reception.firstFrameSent = false;
  reception.viewStarted = true;
}

void SimulatedTrtcCloud::stopAllRemoteView() {
  std::lock_guard lock(mutex_);
  record("stopAllRemoteView()");
  for (auto& [userId, reception] : receptions_) {
    reception.viewStarted = false;
    reception.firstFrameSent = false;
  }
}

// --- Delivery

void SimulatedTrtcCloud::record(std::string call) { calls_.push_back(std::move(call)); }

void SimulatedTrtcCloud::deliver(Stamp stamp, Callback callback) {
  dispatch::MainQueue::shared().post(
      [weak = weak_from_this(), stamp, callback = std::move(callback)] {
        const auto self = weak.lock();
        if (!self) return;
        std::vector<std::shared_ptr<TrtcCloudDelegate>> targets;
        {
          std::lock_guard lock(self->mutex_);
          if (stamp.epoch != self->epoch_) return;
          if (stamp.room && *stamp.room != self->roomGeneration_) return;
          for (const auto& delegate : self->delegates_) {
            if (auto alive = delegate.lock()) targets.push_back(std::move(alive));
          }
        }
        for (const auto& target : targets) callback(*target);
      });
}

}  // namespace tzsdk::trtc
