/*
 * Logging defaults for a media back end's channel calls, plus a delegate slot that is held weakly
 * and read and written under one mutex.
 */
#include "src/rtc/OrvRtc.h"

#include "src/log/OrvLog.h"

namespace tzsdk {

OrvRtc::~OrvRtc() { OrvLog::i("rtc deinit"); }

std::shared_ptr<OrvRtcDelegate> OrvRtc::delegate() const {
  std::lock_guard lock(delegateMutex_);
  // Copies the reference under the lock; an empty pointer means no delegate was set or it has
  // already been destroyed.
  return delegate_.lock();
}

void OrvRtc::setDelegate(std::weak_ptr<OrvRtcDelegate> delegate) {
  std::lock_guard lock(delegateMutex_);
  delegate_ = std::move(delegate);
}

void OrvRtc::exitChannel() { OrvLog::i("rtc exit channel"); }

void OrvRtc::joinChannel(const std::string& /*token*/, const std::string& /*owtStreamId*/) {
  OrvLog::i("join channel");
}

void OrvRtc::joinChannel(const OrvEstablishData& /*authInfo*/) { OrvLog::i("join channel"); }

}  // namespace tzsdk
