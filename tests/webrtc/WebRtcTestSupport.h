/*
 * Helpers that let the WebRTC tests drive asynchronous PeerConnection calls synchronously and
 * watch what the connection reports. Handover carries one value from a completion thread to the
 * waiting test thread, and await wraps a call taking a completion so it blocks up to kMediaWait.
 * RecordingObserver keeps every callback as text, plus the thread it came on. negotiate runs three
 * awaited steps in order: createReceiveOffer on the receiver, answerOffer on the sender with that
 * offer, and setRemoteAnswer on the receiver. It stops at the first failure.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/owt/ConferenceSubscribeOptions.h"
#include "platform/owt/simulated/SimulatedVideoSource.h"
#include "platform/owt/simulated/SimulatedVideoTrack.h"
#include "platform/webrtc/PeerConnection.h"
#include "support/PeerWait.h"

namespace tzsdk::webrtc {

// Kinds by name in test failures.
inline void PrintTo(RtcError::Kind kind, std::ostream* out) { *out << toString(kind); }

}  // namespace tzsdk::webrtc

namespace tzsdk::test {

// Default bound for Handover::wait and therefore for every await.
inline constexpr std::chrono::seconds kMediaWait = kPeerWait;

// A value handed over by another thread once, waited for with a bound.
template <typename T>
class Handover {
 public:
  // Records which thread delivered the value. A second set overwrites the first.
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
    thread_ = std::this_thread::get_id();
    ready_.notify_all();
  }
  // The predicate covers a set that happened before wait started and also spurious wakeups. On
  // timeout the result is nullopt.
  std::optional<T> wait(std::chrono::milliseconds bound = kMediaWait) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, bound, [&] { return value_.has_value(); });
    return value_;
  }
  // A default-constructed id until set has run.
  std::thread::id thread() const {
    std::lock_guard lock(mutex_);
    return thread_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<T> value_;
  std::thread::id thread_;
};

// Starts an operation with a completion and waits for its result (bounded).
template <typename T>
Expected<T, webrtc::RtcError> await(
    const std::function<void(webrtc::PeerConnection::Completion<T>)>& start,
    std::thread::id* thread = nullptr) {
  // The completion holds its own shared_ptr, so a result that arrives after a timed-out await
  // still has a live Handover to write into.
  auto handover = std::make_shared<Handover<Expected<T, webrtc::RtcError>>>();
  start([handover](Expected<T, webrtc::RtcError> result) { handover->set(std::move(result)); });
  auto result = handover->wait();
  // After a timeout this reports the default thread id, since set never ran.
  if (thread) *thread = handover->thread();
  if (!result) {
    // A timeout is reported as Kind::closed, so callers see an ordinary failure.
    return unexpected(
        webrtc::RtcError{webrtc::RtcError::Kind::closed, "no result within the bound"});
  }
  return std::move(*result);
}

// Everything an observer hears, with the threads it heard it on.
class RecordingObserver final : public webrtc::PeerConnectionObserver {
 public:
  // Each state change is recorded as a prefix, a space and the state's toString name.
  void onSignalingStateChange(webrtc::SignalingState s) override {
    record("signaling " + std::string(webrtc::toString(s)));
  }
  void onIceGatheringStateChange(webrtc::IceGatheringState s) override {
    record("gathering " + std::string(webrtc::toString(s)));
  }
  void onIceConnectionStateChange(webrtc::IceConnectionState s) override {
    record("ice " + std::string(webrtc::toString(s)));
  }
  void onConnectionStateChange(webrtc::PeerConnectionState s) override {
    record("connection " + std::string(webrtc::toString(s)));
  }
  // The candidate is stored under its own lock section because record takes the same non-recursive
  // mutex. Calling it while still holding the lock would deadlock.
  void onIceCandidate(const webrtc::IceCandidate& c) override {
    {
      std::lock_guard lock(mutex_);
      candidates_.push_back(c);
    }
    record("candidate");
  }
  void onError(const webrtc::RtcError& e) override {
    {
      std::lock_guard lock(mutex_);
      errors_.push_back(e);
    }
    record("error " + e.description());
  }
  void onWarning(const webrtc::RtcError& w) override {
    {
      std::lock_guard lock(mutex_);
      warnings_.push_back(w);
    }
    record("warning " + w.description());
  }

  // events() and threads() line up index for index, because record pushes both under one lock.
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Counts exact matches only. An "error …" or "warning …" event must be given with its full
  // description.
  std::size_t count(const std::string& event) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count(events_.begin(), events_.end(), event));
  }
  std::vector<webrtc::RtcError> errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
  }
  std::vector<webrtc::RtcError> warnings() const {
    std::lock_guard lock(mutex_);
    return warnings_;
  }
  std::vector<webrtc::IceCandidate> candidates() const {
    std::lock_guard lock(mutex_);
    return candidates_;
  }
  std::vector<std::thread::id> threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  // Records the calling thread together with the event, so tests can check which thread delivered
  // each callback.
  void record(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    threads_.push_back(std::this_thread::get_id());
  }

  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<std::thread::id> threads_;
  std::vector<webrtc::RtcError> errors_;
  std::vector<webrtc::RtcError> warnings_;
  std::vector<webrtc::IceCandidate> candidates_;
};

// The subscription of the conference back end: audio Opus then PCMU, video H.264.
inline owt::ConferenceSubscribeOptions conferenceSubscription() {
  owt::ConferenceAudioSubscriptionConstraints audio;
  audio.codecs = {{owt::AudioCodec::opus, 0, 0}, {owt::AudioCodec::pcmu, 0, 0}};
  owt::ConferenceVideoSubscriptionConstraints video;
  video.codecs = {{owt::VideoCodec::h264, ""}};
  return owt::ConferenceSubscribeOptions(audio, video);
}

// What the conference client uses: max-bundle, continual gathering; audio discarded so that
// tests never play sound, host candidates only.
inline webrtc::PeerConnectionConfiguration testConfiguration() {
  webrtc::PeerConnectionConfiguration configuration;
  configuration.rtc.setBundlePolicy(owt::BundlePolicy::maxBundle);
  configuration.rtc.setContinualGatheringPolicy(owt::ContinualGatheringPolicy::gatherContinually);
  configuration.audioOutput = webrtc::AudioOutput::none;
  return configuration;
}

// Returns nullptr on failure after adding a non-fatal test failure, so callers must check before
// use.
inline std::shared_ptr<webrtc::PeerConnection> makePeer(
    const std::shared_ptr<RecordingObserver>& observer,
    webrtc::PeerConnectionConfiguration configuration = testConfiguration()) {
  auto made = webrtc::PeerConnection::make(std::move(configuration), observer);
  EXPECT_TRUE(made) << (made ? "" : made.error().description());
  return made ? std::move(made).value() : nullptr;
}

// The simulated figure as the sending role's camera, feeding a track of its own.
struct FigureCamera {
  // `track` has a default member initializer and is declared before `source`, so it already exists
  // when attach runs here.
  explicit FigureCamera(int width, int height, double frameRate = 25) {
    owt::SimulatedVideoSourceOptions options;
    options.width = width;
    options.height = height;
    options.frameRate = frameRate;
    source = owt::SimulatedVideoSource::make(options);
    source->attach(track);
  }
  // Detaching in the destructor stops the source from feeding the track after the camera is gone.
  ~FigureCamera() { source->detach(track); }

  std::shared_ptr<owt::SimulatedVideoTrack> track =
      std::make_shared<owt::SimulatedVideoTrack>("figure");
  std::shared_ptr<owt::SimulatedVideoSource> source;
};

// Offer, answer and answer applied between a receiving and a sending connection, all
// candidates inside the descriptions.
struct Negotiated {
  webrtc::LocalOffer offer;
  webrtc::SessionDescription answer;
};

// Returns the offer and answer only when all three steps succeed. Each failed step adds a
// non-fatal failure with its description and returns nullopt.
inline std::optional<Negotiated> negotiate(
    webrtc::PeerConnection& receiver, webrtc::PeerConnection& sender, webrtc::SendingMedia media,
    const owt::ConferenceSubscribeOptions& options = conferenceSubscription()) {
  using webrtc::PeerConnection;
  // The lambdas capture by reference, but await calls them before it returns.
  const auto offer =
      await<webrtc::LocalOffer>([&](PeerConnection::Completion<webrtc::LocalOffer> c) {
        receiver.createReceiveOffer(options, c);
      });
  EXPECT_TRUE(offer) << (offer ? "" : offer.error().description());
  if (!offer) return std::nullopt;
  const auto answer = await<webrtc::SessionDescription>(
      [&](PeerConnection::Completion<webrtc::SessionDescription> c) {
        sender.answerOffer(offer->description, media, c);
      });
  EXPECT_TRUE(answer) << (answer ? "" : answer.error().description());
  if (!answer) return std::nullopt;
  const auto applied =
      await<PeerConnection::Done>([&](PeerConnection::Completion<PeerConnection::Done> c) {
        receiver.setRemoteAnswer(*answer, c);
      });
  EXPECT_TRUE(applied) << (applied ? "" : applied.error().description());
  if (!applied) return std::nullopt;
  return Negotiated{*offer, *answer};
}

}  // namespace tzsdk::test
