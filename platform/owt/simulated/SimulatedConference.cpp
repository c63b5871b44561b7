/*
 * Simulates a conference server in process: scripted streams, scripted answers to join, subscribe
 * and leave, and a record of the requests received. mutex_ guards scripts and records, so they can
 * be set from any thread. answer posts each scripted outcome onto the conference's own serial
 * queue after the outcome's delay. openSubscription ties a scripted stream's video source to a new
 * SimulatedSubscription and keeps only a weak reference, so activeSubscriptionCount counts those
 * still alive and not stopped.
 */
#include "platform/owt/simulated/SimulatedConference.h"

#include <algorithm>

#include "platform/dispatch/SystemClock.h"

namespace tzsdk::owt {

// With a null source the stream still announces an H.264 video setting, but without resolution or
// frame rate. Subscriptions to it get no video track.
SimulatedStream SimulatedStream::withVideo(std::string id,
                                           std::shared_ptr<SimulatedVideoSource> source) {
  SimulatedStream stream;
  stream.id = std::move(id);
  stream.capabilities.audio.codecs = {{AudioCodec::opus, 2, 48000}, {AudioCodec::pcmu, 1, 8000}};
  stream.capabilities.video.codecs = {{VideoCodec::h264, "CB"}};
  stream.settings.audio = {{{AudioCodec::opus, 2, 48000}}};
  VideoPublicationSettings video;
  video.codec = {VideoCodec::h264, "CB"};
  if (source) {
    video.resolution = source->frameSize();
    video.frameRate = source->options().frameRate;
  }
  stream.settings.video = {video};
  stream.videoSource = std::move(source);
  return stream;
}

std::shared_ptr<SimulatedConference> SimulatedConference::make(
    std::string conferenceId, std::shared_ptr<dispatch::Clock> clock) {
  // Created only through make, into a shared_ptr, which answer relies on because it captures
  // weak_from_this.
  return std::shared_ptr<SimulatedConference>(
      new SimulatedConference(std::move(conferenceId), std::move(clock)));
}

SimulatedConference::SimulatedConference(std::string conferenceId,
                                         std::shared_ptr<dispatch::Clock> clock)
    : conferenceId_(std::move(conferenceId)),
      thread_(std::make_unique<dispatch::SerialQueue>(
          "owt-conference", clock ? std::move(clock) : dispatch::SystemClock::shared())) {}

SimulatedConference::~SimulatedConference() = default;

void SimulatedConference::addStream(SimulatedStream stream) {
  std::lock_guard lock(mutex_);
  streams_.push_back(std::move(stream));
}

void SimulatedConference::removeAllStreams() {
  std::lock_guard lock(mutex_);
  streams_.clear();
}

void SimulatedConference::setJoinOutcome(ScriptedOutcome outcome) {
  std::lock_guard lock(mutex_);
  joinOutcome_ = std::move(outcome);
}

void SimulatedConference::setSubscribeOutcome(ScriptedOutcome outcome) {
  std::lock_guard lock(mutex_);
  subscribeOutcome_ = std::move(outcome);
}

void SimulatedConference::setLeaveOutcome(ScriptedOutcome outcome) {
  std::lock_guard lock(mutex_);
  leaveOutcome_ = std::move(outcome);
}

std::vector<std::string> SimulatedConference::joinTokens() const {
  std::lock_guard lock(mutex_);
  return joinTokens_;
}

std::vector<SubscribeRequest> SimulatedConference::subscribeRequests() const {
  std::lock_guard lock(mutex_);
  return subscribeRequests_;
}

std::size_t SimulatedConference::leaveRequestCount() const {
  std::lock_guard lock(mutex_);
  return leaveRequests_;
}

std::size_t SimulatedConference::activeSubscriptionCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(subscriptions_.begin(), subscriptions_.end(), [](const auto& weak) {
        const auto subscription = weak.lock();
        return subscription && !subscription->stopped();
      }));
}

void SimulatedConference::recordJoin(const std::string& token) {
  std::lock_guard lock(mutex_);
  joinTokens_.push_back(token);
}

void SimulatedConference::recordSubscribe(const std::string& streamId,
                                          const ConferenceSubscribeOptions& options) {
  std::lock_guard lock(mutex_);
  subscribeRequests_.push_back({streamId, options});
}

void SimulatedConference::recordLeave() {
  std::lock_guard lock(mutex_);
  ++leaveRequests_;
}

void SimulatedConference::answer(Request request,
                                 std::function<void(const ScriptedOutcome&)> answer) {
  // The delay is read under the lock now; the outcome itself is read only when the task runs.
  dispatch::Duration delay{};
  {
    std::lock_guard lock(mutex_);
    switch (request) {
      case Request::join: delay = joinOutcome_.delay; break;
      case Request::subscribe: delay = subscribeOutcome_.delay; break;
      case Request::leave: delay = leaveOutcome_.delay; break;
    }
  }
  // The outcome is read when the answer is due, so a script changed meanwhile takes effect.
  auto decide = [weak = weak_from_this(), request, answer = std::move(answer)] {
    const auto self = weak.lock();
    // If the conference is gone by then, the answer is dropped and the callback never runs.
    if (!self) return;
    ScriptedOutcome outcome;
    {
      std::lock_guard lock(self->mutex_);
      switch (request) {
        case Request::join: outcome = self->joinOutcome_; break;
        case Request::subscribe: outcome = self->subscribeOutcome_; break;
        case Request::leave: outcome = self->leaveOutcome_; break;
      }
    }
    // Called on the conference's queue outside the lock, so the callback may call back into the
    // conference.
    answer(outcome);
  };
  // A zero or negative delay posts at once instead of scheduling.
  if (delay <= dispatch::Duration::zero()) {
    thread_->post(std::move(decide));
  } else {
    thread_->postAfter(delay, std::move(decide));
  }
}

std::shared_ptr<ConferenceInfo> SimulatedConference::makeConferenceInfo() const {
  auto info = std::make_shared<ConferenceInfo>();
  info->conferenceId = conferenceId_;
  std::lock_guard lock(mutex_);
  for (const auto& stream : streams_) {
    info->remoteStreams.push_back(
        std::make_shared<RemoteStream>(stream.id, stream.capabilities, stream.settings));
  }
  return info;
}

Expected<std::shared_ptr<SimulatedSubscription>, ConferenceError>
SimulatedConference::openSubscription(const std::shared_ptr<RemoteStream>& stream) {
  std::shared_ptr<SimulatedVideoSource> source;
  std::string subscriptionId;
  {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(streams_.begin(), streams_.end(), [&](const auto& s) {
      // A null stream matches nothing and fails with kStreamNotFound.
      return stream && s.id == stream->streamId();
    });
    if (found == streams_.end()) {
      return unexpected(ConferenceError{kStreamNotFound, "stream not found"});
    }
    source = found->videoSource;
    // The counter advances under the lock, so concurrent opens get distinct ids.
    subscriptionId = "subscription-" + std::to_string(nextSubscription_++);
  }
  std::shared_ptr<SimulatedVideoTrack> track;
  std::vector<std::shared_ptr<VideoTrack>> videoTracks;
  if (source) {
    track = std::make_shared<SimulatedVideoTrack>(stream->streamId() + "-video");
    videoTracks.push_back(track);
  }
  auto mediaStream = std::make_shared<MediaStream>(stream->streamId(), std::move(videoTracks));
  // The media stream is set on the caller's RemoteStream before the subscription is returned.
  stream->setMediaStream(mediaStream);
  auto subscription = std::make_shared<SimulatedSubscription>(
      std::move(subscriptionId), std::move(source), std::move(track), std::move(mediaStream));
  std::lock_guard lock(mutex_);
  // Expired entries are pruned on each open, so the list does not grow with dropped subscriptions.
  std::erase_if(subscriptions_, [](const auto& weak) { return weak.expired(); });
  subscriptions_.push_back(subscription);
  return subscription;
}

}  // namespace tzsdk::owt
