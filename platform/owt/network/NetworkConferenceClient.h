#pragma once

#include <memory>
#include <string>

#include "platform/owt/ConferenceClient.h"
#include "platform/owt/ConferenceClientConfiguration.h"

namespace tzsdk::owt::network {

class ConferenceSignaling;
class OutcomeQueues;

// The conference client that speaks the Open WebRTC Toolkit's conference protocol 1.2 to a
// real conference server: Socket.IO 4 over Engine.IO 4 on a verified TLS WebSocket to the host
// the token names, and a receiving WebRTC peer connection per subscription. It receives only:
// no publishing, no choice among simulcast layers, no reconnection (a dropped connection ends
// the conference for this client; a new join makes a new one).
//
// Calls return at once from any thread and post to the main queue, where the signalling
// lives; outcomes come as ConferenceClient promises (successes on the event queue, failures
// on the failure thread, never on the main queue, never once the client is destroyed).
// Destroying the client ends its subscriptions and its connection to the server.
//
// A leave behaves the same whatever step a join has reached (connecting, logging in, joined,
// or dropped by the server): every leave asked for before the client is out of its conference
// completes with the one that takes it out, successfully unless the server refuses the logout;
// a join still on its way then fails with kClientJoinAbandoned. Once the client is out, a
// leave fails with kClientInvalidState ("The client is not in a conference."), as one before
// any join does.
class NetworkConferenceClient final : public ConferenceClient,
                                      public std::enable_shared_from_this<NetworkConferenceClient> {
 public:
  static std::shared_ptr<NetworkConferenceClient> make(const ConferenceClientConfiguration& configuration);
  // Starts in the background what the clients' media needs (the media engine), so that the
  // first subscription costs what later ones do. Returns at once.
  static void prepare();
  ~NetworkConferenceClient() override;
  NetworkConferenceClient(const NetworkConferenceClient&) = delete;
  NetworkConferenceClient& operator=(const NetworkConferenceClient&) = delete;

  void join(const std::string& token, std::function<void(std::shared_ptr<ConferenceInfo>)> onSuccess,
            OnFailure onFailure) override;
  void subscribe(std::shared_ptr<RemoteStream> stream, ConferenceSubscribeOptions options,
                 std::function<void(std::shared_ptr<ConferenceSubscription>)> onSuccess,
                 OnFailure onFailure) override;
  void leave(std::function<void()> onSuccess, OnFailure onFailure) override;

  bool isEventQueueCurrent() const;
  bool isFailureThreadCurrent() const;
  // Main queue: requests sent to the server and not acknowledged yet (tests and diagnostics).
  std::size_t pendingAcks() const;

  // What the client tells the server about itself: this library's version.
  static std::string libraryVersion();

 private:
  NetworkConferenceClient() = default;

  std::shared_ptr<OutcomeQueues> outcomes_;
  std::shared_ptr<ConferenceSignaling> signaling_;  // used on the main queue only
};

}  // namespace tzsdk::owt::network
