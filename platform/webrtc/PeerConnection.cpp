#include "platform/webrtc/PeerConnection.h"

#include <atomic>

#include "platform/webrtc/detail/EventChannel.h"
#include "platform/webrtc/detail/MediaFlow.h"
#include "platform/webrtc/detail/MediaThread.h"
#include "platform/webrtc/detail/PeerCore.h"
#include "platform/webrtc/detail/RemoteVideoTrack.h"

namespace tzsdk::webrtc {

using detail::MediaThread;
using detail::PeerCore;

struct PeerConnection::Shared {
  std::shared_ptr<detail::EventChannel> events;
  std::shared_ptr<detail::MediaFlow> flow;
  std::shared_ptr<detail::RemoteVideoTrack> track;
  std::shared_ptr<PeerCore> core;  // used on the media thread only
  std::atomic<bool> closed{false};
};

namespace {

std::string nextTrackId() {
  static std::atomic<unsigned> counter{0};
  return "tzsdk-video-" + std::to_string(++counter);
}

}  // namespace

Expected<std::shared_ptr<PeerConnection>, RtcError> PeerConnection::make(
    PeerConnectionConfiguration configuration, std::weak_ptr<PeerConnectionObserver> observer) {
  prepare();
  auto shared = std::make_shared<Shared>();
  shared->events = std::make_shared<detail::EventChannel>(std::move(observer));
  shared->flow = std::make_shared<detail::MediaFlow>();
  shared->track = std::make_shared<detail::RemoteVideoTrack>(nextTrackId());
  std::optional<RtcError> failure;
  MediaThread::shared().run([&] {
    auto core =
        PeerCore::make({std::move(configuration), shared->events, shared->flow, shared->track});
    if (core) {
      shared->core = std::move(core).value();
    } else {
      failure = core.error();
    }
  });
  if (failure) return unexpected(std::move(*failure));
  return std::shared_ptr<PeerConnection>(new PeerConnection(std::move(shared)));
}

void PeerConnection::prepare() { detail::prepareCertificate(); }

std::size_t PeerConnection::liveMediaObjects() { return detail::liveMediaObjects(); }

PeerConnection::PeerConnection(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

PeerConnection::~PeerConnection() { close(); }

void PeerConnection::createReceiveOffer(const owt::ConferenceSubscribeOptions& options,
                                        Completion<LocalOffer> completion) {
  MediaThread::shared().post(
      [core = shared_->core, options, completion = std::move(completion)]() mutable {
        core->createReceiveOffer(options, std::move(completion));
      });
}

void PeerConnection::setRemoteAnswer(SessionDescription answer, Completion<Done> completion) {
  MediaThread::shared().post([core = shared_->core, answer = std::move(answer),
                              completion = std::move(completion)]() mutable {
    core->setRemoteAnswer(std::move(answer), std::move(completion));
  });
}

std::shared_ptr<owt::VideoTrack> PeerConnection::remoteVideoTrack() const { return shared_->track; }

void PeerConnection::answerOffer(SessionDescription offer, SendingMedia media,
                                 Completion<SessionDescription> completion) {
  MediaThread::shared().post([core = shared_->core, offer = std::move(offer),
                              media = std::move(media),
                              completion = std::move(completion)]() mutable {
    core->answerOffer(std::move(offer), std::move(media), std::move(completion));
  });
}

void PeerConnection::addRemoteCandidate(IceCandidate candidate, Completion<Done> completion) {
  MediaThread::shared().post([core = shared_->core, candidate = std::move(candidate),
                              completion = std::move(completion)]() mutable {
    core->addRemoteCandidate(std::move(candidate), std::move(completion));
  });
}

std::optional<SessionDescription> PeerConnection::localDescription() const {
  return shared_->core->localDescription();
}

MediaCounters PeerConnection::counters() const { return shared_->flow->snapshot(); }

void PeerConnection::close() {
  if (shared_->closed.exchange(true)) return;
  MediaThread::shared().run([core = shared_->core] { core->close(); });
  shared_->events->close();
}

}  // namespace tzsdk::webrtc
