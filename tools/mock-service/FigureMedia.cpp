/*
 * Answers each conference subscription's offer with a new peer connection in the sending role, fed
 * by its own simulated video track attached to one shared source, and keeps the connection and
 * track in a map keyed by subscription id. The pair is stopped when the subscription is released,
 * when the same id is offered again, or when the object is destroyed. hooks() gives the conference
 * side lambdas that hold a shared pointer, while each pending answer holds only a weak one, so the
 * counters change only while the object lives, yet `done` always runs. The map is guarded by the
 * mutex, and connections are closed outside it.
 */
#include "tools/mock-service/FigureMedia.h"

namespace tzsdk::mock {

std::shared_ptr<FigureMedia> FigureMedia::make(Options options) {
  // The constructor is private, so make_shared cannot reach it and the object is built with new.
  return std::shared_ptr<FigureMedia>(new FigureMedia(options));
}

FigureMedia::FigureMedia(Options options)
    : options_(options),
      source_(owt::SimulatedVideoSource::make(
          {.width = options.width, .height = options.height, .frameRate = options.frameRate, .clock = nullptr})) {}

FigureMedia::~FigureMedia() {
  // The hooks hold shared pointers, so once this runs no hook can call in any more, and the map is
  // read without the lock.
  for (auto& [id, sending] : sending_) stop(std::move(sending));
}

ConferenceMedia FigureMedia::hooks() {
  // Captured strongly: the object lives as long as the conference side keeps these hooks.
  const auto self = shared_from_this();
  return {[self](AnswerRequest request, ConferenceMedia::Done done) { self->answer(std::move(request), std::move(done)); },
          [self](const std::string& subscriptionId) { self->release(subscriptionId); }};
}

void FigureMedia::answer(AnswerRequest request, ConferenceMedia::Done done) {
  // Host candidates on loopback suffice. One transport for everything, as a conference server
  // answers: a max-bundle offer's video line (port 0, bundle-only) joins the bundle. Answered
  // with another policy, webrtcbin would take that line as refused and send no video.
  webrtc::PeerConnectionConfiguration configuration;
  configuration.rtc.setBundlePolicy(owt::BundlePolicy::maxBundle);
  configuration.audioOutput = webrtc::AudioOutput::none;
  auto made = webrtc::PeerConnection::make(std::move(configuration), {});
  if (!made) {
    ++failed_;
    done(unexpected("the stand-in could not make a connection: " + made.error().description()));
    return;
  }
  Sending sending{std::move(made).value(),
                  std::make_shared<owt::SimulatedVideoTrack>("figure-" + request.subscriptionId)};
  source_->attach(sending.track);
  const auto connection = sending.connection;
  const auto track = sending.track;
  // A new id finds an empty slot from operator[], so `replaced` comes out with two null pointers
  // and stopping it does nothing.
  Sending replaced;  // a subscription id is not offered twice; if it were, the newer one takes over
  {
    std::lock_guard lock(mutex_);
    std::swap(sending_[request.subscriptionId], sending);
    replaced = std::move(sending);
  }
  // The old pair is stopped outside the lock, so closing a connection never runs while the mutex
  // is held.
  stop(std::move(replaced));
  connection->answerOffer({webrtc::SdpType::offer, std::move(request.offerSdp)}, {track, true},
                          [weak = weak_from_this(), done = std::move(done)](
                              Expected<webrtc::SessionDescription, webrtc::RtcError> answer) {
                            const auto self = weak.lock();
                            if (!answer) {
                              if (self) ++self->failed_;
                              return done(unexpected("the stand-in could not answer: " + answer.error().description()));
                            }
                            if (self) ++self->answered_;
                            done(answer->sdp);
                          });
}

void FigureMedia::release(const std::string& subscriptionId) {
  Sending sending;
  {
    std::lock_guard lock(mutex_);
    const auto found = sending_.find(subscriptionId);
    if (found == sending_.end()) return;
    sending = std::move(found->second);
    sending_.erase(found);
  }
  stop(std::move(sending));
}

// Either pointer may be null, as in a default Sending. The track leaves the source before it is
// ended, so no frame is delivered to an ended track.
void FigureMedia::stop(Sending sending) {
  if (sending.connection) sending.connection->close();
  if (sending.track) {
    source_->detach(sending.track);
    sending.track->end();
  }
}

std::size_t FigureMedia::sendingCount() const {
  std::lock_guard lock(mutex_);
  return sending_.size();
}

}  // namespace tzsdk::mock
