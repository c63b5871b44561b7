#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/Expected.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/owt/ConferenceError.h"
#include "platform/owt/ConferenceInfo.h"
#include "platform/owt/ConferenceSubscribeOptions.h"
#include "platform/owt/StreamDescription.h"
#include "platform/owt/simulated/SimulatedSubscription.h"
#include "platform/owt/simulated/SimulatedVideoSource.h"

namespace tzsdk::owt {

// How the conference answers one kind of request: success or the given error, after `delay`
// on the conference's clock (zero: at once).
struct ScriptedOutcome {
  bool succeeds = true;
  ConferenceError error;
  dispatch::Duration delay{};

  static ScriptedOutcome success(dispatch::Duration delay = {}) { return {true, {}, delay}; }
  static ScriptedOutcome failure(ConferenceError error, dispatch::Duration delay = {}) {
    return {false, std::move(error), delay};
  }
};

// One stream published in a simulated conference.
struct SimulatedStream {
  std::string id;
  SubscriptionCapabilities capabilities;
  PublicationSettings settings;
  std::shared_ptr<SimulatedVideoSource> videoSource;  // absent: the stream has no video track

  // A stream as the virtual human's is announced: audio Opus and PCMU, video H.264 in both
  // the capabilities and the publication settings, video from `source`.
  static SimulatedStream withVideo(std::string id, std::shared_ptr<SimulatedVideoSource> source);
};

// A subscription request as the conference received it.
struct SubscribeRequest {
  std::string streamId;
  ConferenceSubscribeOptions options;
};

// Error codes of the simulated conference.
enum SimulatedConferenceError : int {
  kConferenceNotFound = 1101,  // no conference is registered under the token
  kNotConnected = 1102,        // subscribe or leave without a joined conference
  kStreamNotFound = 1103,      // subscribe to a stream the conference does not hold
  kJoinAbandoned = 1104,       // a leave went through before the join was answered
};

// An in-process conference: scripted remote streams and scripted answers to join, subscribe
// and leave. Register it under a token (SimulatedConferenceRegistry) and any client from
// ConferenceClientFactory that joins with that token meets it. Answers are decided on the
// conference's own thread, after the scripted delay on its clock; the client then delivers
// them on its own threads. Streams and outcomes may be changed at any time from any thread;
// each request takes the outcome set when it is answered.
class SimulatedConference : public std::enable_shared_from_this<SimulatedConference> {
 public:
  // `clock`: the scripted delays follow it (the system clock when absent).
  static std::shared_ptr<SimulatedConference> make(std::string conferenceId = "conference",
                                                   std::shared_ptr<dispatch::Clock> clock = nullptr);
  ~SimulatedConference();

  SimulatedConference(const SimulatedConference&) = delete;
  SimulatedConference& operator=(const SimulatedConference&) = delete;

  // Streams are listed in a join result in the order they were added.
  void addStream(SimulatedStream stream);
  void removeAllStreams();

  void setJoinOutcome(ScriptedOutcome outcome);
  void setSubscribeOutcome(ScriptedOutcome outcome);
  void setLeaveOutcome(ScriptedOutcome outcome);

  // What clients asked, in order.
  std::vector<std::string> joinTokens() const;
  std::vector<SubscribeRequest> subscribeRequests() const;
  std::size_t leaveRequestCount() const;
  // Subscriptions opened and not stopped yet.
  std::size_t activeSubscriptionCount() const;

  const std::string& conferenceId() const { return conferenceId_; }

  // For the simulated client.
  enum class Request { join, subscribe, leave };
  void recordJoin(const std::string& token);
  void recordSubscribe(const std::string& streamId, const ConferenceSubscribeOptions& options);
  void recordLeave();
  // Runs `answer` with the outcome scripted for `request`, on the conference's thread once the
  // delay has passed.
  void answer(Request request, std::function<void(const ScriptedOutcome&)> answer);
  // A join result: fresh stream objects for the streams held now.
  std::shared_ptr<ConferenceInfo> makeConferenceInfo() const;
  // Opens a subscription to `stream` and gives the stream its media stream.
  Expected<std::shared_ptr<SimulatedSubscription>, ConferenceError> openSubscription(
      const std::shared_ptr<RemoteStream>& stream);

 private:
  SimulatedConference(std::string conferenceId, std::shared_ptr<dispatch::Clock> clock);

  const std::string conferenceId_;
  mutable std::mutex mutex_;
  std::vector<SimulatedStream> streams_;
  ScriptedOutcome joinOutcome_;
  ScriptedOutcome subscribeOutcome_;
  ScriptedOutcome leaveOutcome_;
  std::vector<std::string> joinTokens_;
  std::vector<SubscribeRequest> subscribeRequests_;
  std::size_t leaveRequests_ = 0;
  std::size_t nextSubscription_ = 1;
  std::vector<std::weak_ptr<SimulatedSubscription>> subscriptions_;

  std::unique_ptr<dispatch::SerialQueue> thread_;  // last: stops before the rest goes
};

}  // namespace tzsdk::owt
