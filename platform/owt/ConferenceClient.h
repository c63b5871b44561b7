#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/owt/ConferenceError.h"
#include "platform/owt/ConferenceInfo.h"
#include "platform/owt/ConferenceSubscribeOptions.h"
#include "platform/owt/ConferenceSubscription.h"
#include "platform/owt/RemoteStream.h"

namespace tzsdk::owt {

// A client of a media conference. Calls may come from any thread and return at once. Each
// outcome comes back exactly once: a success on the client's event queue (one thread, in
// order), a failure on another thread of the client; never on the main queue, and never
// after the client has been destroyed.
class ConferenceClient {
 public:
  using OnFailure = std::function<void(const ConferenceError&)>;

  virtual ~ConferenceClient() = default;

  // Joins the conference that `token` admits to.
  virtual void join(const std::string& token,
                    std::function<void(std::shared_ptr<ConferenceInfo>)> onSuccess,
                    OnFailure onFailure) = 0;

  // Starts receiving `stream`. On success the stream's media stream holds its tracks.
  virtual void subscribe(std::shared_ptr<RemoteStream> stream, ConferenceSubscribeOptions options,
                         std::function<void(std::shared_ptr<ConferenceSubscription>)> onSuccess,
                         OnFailure onFailure) = 0;

  // Leaves the conference; every subscription of the client ends with it. Also accepted while
  // a join is on its way: once the leave succeeds, that join reports a failure.
  virtual void leave(std::function<void()> onSuccess, OnFailure onFailure) = 0;
};

}  // namespace tzsdk::owt
