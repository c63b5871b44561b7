/*
 * Carries a subscription's connection reports from the connection's thread to the main queue,
 * where the subscription handles them; warnings are only logged, on the reporting thread itself.
 */
#include "platform/owt/network/SubscriptionObserver.h"

#include "platform/base/DiagnosticLog.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/owt/network/ReceivingSubscription.h"

namespace tzsdk::owt::network {

void SubscriptionObserver::post(std::function<void(ReceivingSubscription&)> report) const {
  // The subscription is locked only when the task runs, so a report for one destroyed in the
  // meantime is dropped, and the observer keeps nothing alive.
  dispatch::MainQueue::shared().post([weak = subscription_, report = std::move(report)] {
    if (const auto subscription = weak.lock()) report(*subscription);
  });
}

void SubscriptionObserver::onConnectionStateChange(webrtc::PeerConnectionState state) {
  post([state](ReceivingSubscription& s) { s.onConnectionState(state); });
}

void SubscriptionObserver::onIceCandidate(const webrtc::IceCandidate& candidate) {
  post([candidate](ReceivingSubscription& s) { s.onLocalCandidate(candidate); });
}

void SubscriptionObserver::onError(const webrtc::RtcError& error) {
  post([error](ReceivingSubscription& s) { s.onMediaError(error); });
}

void SubscriptionObserver::onWarning(const webrtc::RtcError& warning) {
  DiagnosticLog::warning("Conference: " + warning.message);
}

}  // namespace tzsdk::owt::network
