#pragma once

#include <memory>
#include <mutex>
#include <string>

#include <tzsdk/OrvRtcDelegate.h>

#include "src/rtc/OrvEstablishData.h"

namespace tzsdk {

// The contract between the facade and a media back end. The base bodies only log; a back end
// that overrides one runs it first, so the line always precedes the back end's work. Back ends
// are owned through std::shared_ptr: their callbacks find them through weak references.
class OrvRtc : public std::enable_shared_from_this<OrvRtc> {
 public:
  OrvRtc() = default;
  // Logs "rtc deinit".
  virtual ~OrvRtc();

  OrvRtc(const OrvRtc&) = delete;
  OrvRtc& operator=(const OrvRtc&) = delete;

  // Held weakly; absent until the owner sets it. Safe from any thread.
  std::shared_ptr<OrvRtcDelegate> delegate() const;
  void setDelegate(std::weak_ptr<OrvRtcDelegate> delegate);

  // Logs "rtc exit channel".
  virtual void exitChannel();
  // Both log "join channel".
  virtual void joinChannel(const std::string& token, const std::string& owtStreamId);
  virtual void joinChannel(const OrvEstablishData& authInfo);

 private:
  mutable std::mutex delegateMutex_;
  std::weak_ptr<OrvRtcDelegate> delegate_;
};

}  // namespace tzsdk
