/*
 * Implements the simulated conference client. join finds the conference by token in the registry,
 * records the request and lets the conference decide the outcome on its own thread after the
 * scripted delay. The answer callbacks hold the client only weakly, update conference_, joining_
 * and subscriptions_ under mutex_, and pass results to deliverSuccess (event queue) or
 * deliverFailure (signalling thread). session_ ties each join to the leaves around it, so a join
 * answered after a successful leave fails with kJoinAbandoned.
 */
#include "platform/owt/simulated/SimulatedConferenceClient.h"

#include "platform/owt/simulated/SimulatedConferenceRegistry.h"

namespace tzsdk::owt {

// The constructor is private so that each client is owned by a shared_ptr; without that owner,
// weak_from_this would be empty and every answer would be dropped.
std::shared_ptr<SimulatedConferenceClient> SimulatedConferenceClient::make(
    ConferenceClientConfiguration configuration) {
  return std::shared_ptr<SimulatedConferenceClient>(
      new SimulatedConferenceClient(std::move(configuration)));
}

SimulatedConferenceClient::SimulatedConferenceClient(ConferenceClientConfiguration configuration)
    : configuration_(std::move(configuration)),
      failureThread_(std::make_unique<dispatch::SerialQueue>("owt-signaling")),
      eventQueue_(std::make_unique<dispatch::SerialQueue>("owt-events")) {}

// Whatever the application did not stop ends with the client.
SimulatedConferenceClient::~SimulatedConferenceClient() {
  // No lock is taken here, because no callback can reach this object any more: each one locks a
  // weak pointer that has already expired.
  for (const auto& subscription : subscriptions_) subscription->stop();
}

std::shared_ptr<SimulatedConference> SimulatedConferenceClient::conference() const {
  std::lock_guard lock(mutex_);
  return conference_;
}

void SimulatedConferenceClient::deliverSuccess(std::function<void()> callback) {
  // The callback runs only while the client is alive, and delivered_ counts it only after it
  // returns, so deliveredCount covers finished callbacks only.
  eventQueue_->post([weak = weak_from_this(), callback = std::move(callback)] {
    const auto self = weak.lock();
    if (!self) return;
    callback();
    ++self->delivered_;
  });
}

void SimulatedConferenceClient::deliverFailure(OnFailure onFailure, ConferenceError error) {
  failureThread_->post(
      [weak = weak_from_this(), onFailure = std::move(onFailure), error = std::move(error)] {
        const auto self = weak.lock();
        if (!self) return;
        // A missing onFailure is skipped, but the outcome still counts as delivered.
        if (onFailure) onFailure(error);
        ++self->delivered_;
      });
}

void SimulatedConferenceClient::join(const std::string& token,
                                     std::function<void(std::shared_ptr<ConferenceInfo>)> onSuccess,
                                     OnFailure onFailure) {
  // An unknown token fails before the conference records anything, and the failure still goes
  // through the signalling thread.
  const auto conference = SimulatedConferenceRegistry::find(token);
  if (!conference) {
    deliverFailure(std::move(onFailure),
                   {kConferenceNotFound, "no conference admits this token"});
    return;
  }
  conference->recordJoin(token);
  std::uint64_t session = 0;
  {
    std::lock_guard lock(mutex_);
    // joining_ lets a leave find this conference before the join has been answered.
    joining_ = conference;
    session = session_;
  }
  conference->answer(
      SimulatedConference::Request::join,
      [weak = weak_from_this(), conference, session, onSuccess = std::move(onSuccess),
       onFailure = std::move(onFailure)](const ScriptedOutcome& outcome) {
        const auto self = weak.lock();
        if (!self) return;
        bool abandoned = false;
        {
          std::lock_guard lock(self->mutex_);
          // For example, a join sent in session 0 is followed by a successful leave, which moves
          // session_ to 1; when the join's answer arrives, 0 != 1, so it fails even if the script
          // said success.
          abandoned = session != self->session_;
          if (!abandoned) {
            // joining_ is cleared only if no later join has replaced it, and a failed join leaves
            // conference_ as it was.
            if (self->joining_ == conference) self->joining_.reset();
            if (outcome.succeeds) self->conference_ = conference;
          }
        }
        if (abandoned) {  // a leave went through while this join was on its way
          self->deliverFailure(onFailure, {kJoinAbandoned, "left before the join completed"});
          return;
        }
        if (!outcome.succeeds) {
          self->deliverFailure(onFailure, outcome.error);
          return;
        }
        // The info is built now, on the conference's thread, so it lists the streams held when the
        // join was answered.
        self->deliverSuccess([onSuccess, info = conference->makeConferenceInfo()] {
          if (onSuccess) onSuccess(info);
        });
      });
}

void SimulatedConferenceClient::subscribe(
    std::shared_ptr<RemoteStream> stream, ConferenceSubscribeOptions options,
    std::function<void(std::shared_ptr<ConferenceSubscription>)> onSuccess, OnFailure onFailure) {
  const auto joined = conference();
  if (!joined) {
    deliverFailure(std::move(onFailure), {kNotConnected, "not in a conference"});
    return;
  }
  joined->recordSubscribe(stream ? stream->streamId() : std::string(), options);
  joined->answer(
      SimulatedConference::Request::subscribe,
      [weak = weak_from_this(), joined, stream = std::move(stream),
       onSuccess = std::move(onSuccess),
       onFailure = std::move(onFailure)](const ScriptedOutcome& outcome) {
        const auto self = weak.lock();
        if (!self) return;
        // The scripted failure is checked first, so it wins even if the client left meanwhile.
        if (!outcome.succeeds) {
          self->deliverFailure(onFailure, outcome.error);
          return;
        }
        // The check is against the conference captured at send time, so either a leave or a
        // successful join elsewhere turns this subscription down.
        if (self->conference() != joined) {  // left meanwhile
          self->deliverFailure(onFailure, {kNotConnected, "not in a conference"});
          return;
        }
        // A stream the conference does not hold fails here with the conference's own error.
        auto opened = joined->openSubscription(stream);
        if (!opened) {
          self->deliverFailure(onFailure, opened.error());
          return;
        }
        std::shared_ptr<SimulatedSubscription> subscription = *opened;
        {
          std::lock_guard lock(self->mutex_);
          // The client keeps the subscription so that leave and the destructor can stop it even
          // after the application drops it.
          self->subscriptions_.push_back(subscription);
        }
        self->deliverSuccess([onSuccess, subscription] {
          if (onSuccess) onSuccess(subscription);
        });
      });
}

void SimulatedConferenceClient::leave(std::function<void()> onSuccess, OnFailure onFailure) {
  std::shared_ptr<SimulatedConference> joined;
  {
    std::lock_guard lock(mutex_);
    // A pending join's conference is the target when none is joined yet, which is how a join in
    // flight gets abandoned.
    joined = conference_ ? conference_ : joining_;
  }
  if (!joined) {
    deliverFailure(std::move(onFailure), {kNotConnected, "not in a conference"});
    return;
  }
  joined->recordLeave();
  joined->answer(SimulatedConference::Request::leave,
                 [weak = weak_from_this(), onSuccess = std::move(onSuccess),
                  onFailure = std::move(onFailure)](const ScriptedOutcome& outcome) {
                   const auto self = weak.lock();
                   if (!self) return;
                   // A failed leave changes nothing: the client stays joined and a pending join
                   // still completes.
                   if (!outcome.succeeds) {
                     self->deliverFailure(onFailure, outcome.error);
                     return;
                   }
                   std::vector<std::shared_ptr<SimulatedSubscription>> ended;
                   {
                     std::lock_guard lock(self->mutex_);
                     self->conference_.reset();
                     self->joining_.reset();
                     // Moving the session on is what makes any join still in flight fail with
                     // kJoinAbandoned.
                     ++self->session_;
                     ended.swap(self->subscriptions_);
                   }
                   // Subscriptions are taken out under the lock but stopped outside it, so their
                   // detach from video sources does not run under mutex_.
                   for (const auto& subscription : ended) subscription->stop();
                   self->deliverSuccess([onSuccess] {
                     if (onSuccess) onSuccess();
                   });
                 });
}

}  // namespace tzsdk::owt
