#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/trtc/TXLiteAVError.h"
#include "platform/trtc/TrtcDefines.h"

namespace tzsdk::trtc {

using TrtcExtInfo = std::map<std::string, std::string>;

// What the cloud tells the objects registered with it, on its callback queue (the main queue
// for the simulated cloud). Every callback is optional: the bodies here do nothing.
class TrtcCloudDelegate {
 public:
  virtual ~TrtcCloudDelegate() = default;

  // The room-entry result: 1 or more is the time entry took in milliseconds; 0 or below, the
  // entry failed (below 0: an error code).
  virtual void onEnterRoom(std::int64_t /*result*/) {}
  // A remote user's video started or stopped being published.
  virtual void onUserVideoAvailable(const std::string& /*userId*/, bool /*available*/) {}
  // The first frame of a user's stream was rendered or handed to its custom renderer.
  virtual void onFirstVideoFrame(const std::string& /*userId*/, TrtcVideoStreamType /*streamType*/,
                                 int /*width*/, int /*height*/) {}
  // A remote user left the room; `reason` 0 left, 1 timed out, 2 removed.
  virtual void onRemoteUserLeaveRoom(const std::string& /*userId*/, int /*reason*/) {}
  virtual void onError(TXLiteAVError /*errCode*/, const std::optional<std::string>& /*errMsg*/,
                       const std::optional<TrtcExtInfo>& /*extInfo*/) {}
};

}  // namespace tzsdk::trtc
