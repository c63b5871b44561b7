#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace tzsdk {

// What a media back end tells its owner. Back ends hold their delegate weakly. Which thread
// each call comes on depends on the back end: the conference back end sends `rtc` and
// `rtcRemoteShow` on the main queue and `rtcRemoveRemoteView` on its client's event queue.
class OrvRtcDelegate {
 public:
  virtual ~OrvRtcDelegate() = default;

  // The view that shows the remote picture; may be absent.
  virtual void rtc(std::shared_ptr<ui::View> remoteView) = 0;
  // The remote picture from `userId` is being shown.
  virtual void rtcRemoteShow(const std::string& userId) = 0;
  // The view handed over by `rtc` no longer shows anything; may be absent.
  virtual void rtcRemoveRemoteView(std::shared_ptr<ui::View> view) = 0;
  // Whether the room was entered.
  virtual void rtcJoinChannel(bool joined) = 0;
  // The media service reported error `code`.
  virtual void noSessionExit(std::int64_t code) = 0;
};

}  // namespace tzsdk
