/*
 * Builds the network client and forwards each of its calls to the signalling on the main queue.
 * make creates the outcome queues with the client as their owner, then the signalling that shares
 * those queues. join, subscribe and leave move their arguments into a posted task, so they return
 * at once and run in the order posted. The destructor posts shutdown behind any calls already
 * queued.
 */
#include "platform/owt/network/NetworkConferenceClient.h"

#include "platform/dispatch/MainQueue.h"
#include "platform/owt/network/ConferenceSignaling.h"
#include "platform/owt/network/OutcomeQueues.h"
#include "platform/webrtc/MediaEngine.h"
#include "platform/webrtc/PeerConnectionConfiguration.h"

namespace tzsdk::owt::network {
namespace {

dispatch::MainQueue& mainQueue() { return dispatch::MainQueue::shared(); }

}  // namespace

void NetworkConferenceClient::prepare() { webrtc::MediaEngine::start(); }

std::string NetworkConferenceClient::libraryVersion() { return TZSDK_LIBRARY_VERSION; }

std::shared_ptr<NetworkConferenceClient> NetworkConferenceClient::make(
    const ConferenceClientConfiguration& configuration) {
  std::shared_ptr<NetworkConferenceClient> client(new NetworkConferenceClient());
  // The queues hold the client only through a weak pointer, which needs the shared_ptr made just
  // above; so deliveries stop once the client is destroyed and no ownership cycle forms.
  client->outcomes_ = std::make_shared<OutcomeQueues>(client);
  ConferenceSignaling::Settings settings{
      protocol::UserAgent::forThisSystem(libraryVersion(), {"GStreamer webrtcbin", TZSDK_GSTREAMER_VERSION}), {}};
  settings.media.rtc = configuration.rtcConfiguration();
  client->signaling_ = std::make_shared<ConferenceSignaling>(std::move(settings), client->outcomes_);
  return client;
}

// The signalling ends on the main queue, after the calls already posted there.
NetworkConferenceClient::~NetworkConferenceClient() {
  // The task takes ownership of the signalling, so it lives on until shutdown runs, even though
  // the client is already gone.
  mainQueue().post([signaling = std::move(signaling_)] { signaling->shutdown(); });
}

void NetworkConferenceClient::join(const std::string& token,
                                   std::function<void(std::shared_ptr<ConferenceInfo>)> onSuccess,
                                   OnFailure onFailure) {
  // The task holds its own copy of the signalling pointer, so the call still runs if the client is
  // destroyed before the queue reaches it.
  mainQueue().post([signaling = signaling_, token, onSuccess = std::move(onSuccess),
                    onFailure = std::move(onFailure)]() mutable {
    signaling->join(token, std::move(onSuccess), std::move(onFailure));
  });
}

void NetworkConferenceClient::subscribe(std::shared_ptr<RemoteStream> stream, ConferenceSubscribeOptions options,
                                        std::function<void(std::shared_ptr<ConferenceSubscription>)> onSuccess,
                                        OnFailure onFailure) {
  mainQueue().post([signaling = signaling_, stream = std::move(stream), options = std::move(options),
                    onSuccess = std::move(onSuccess), onFailure = std::move(onFailure)]() mutable {
    signaling->subscribe(std::move(stream), std::move(options), std::move(onSuccess), std::move(onFailure));
  });
}

void NetworkConferenceClient::leave(std::function<void()> onSuccess, OnFailure onFailure) {
  mainQueue().post([signaling = signaling_, onSuccess = std::move(onSuccess), onFailure = std::move(onFailure)]() mutable {
    signaling->leave(std::move(onSuccess), std::move(onFailure));
  });
}

bool NetworkConferenceClient::isEventQueueCurrent() const { return outcomes_->isEventQueueCurrent(); }

bool NetworkConferenceClient::isFailureThreadCurrent() const { return outcomes_->isFailureThreadCurrent(); }

std::size_t NetworkConferenceClient::pendingAcks() const { return signaling_->pendingAcks(); }

}  // namespace tzsdk::owt::network
