#include "platform/webrtc/PeerConnection.h"

#include <atomic>
#include <mutex>

#include "platform/webrtc/MediaEngine.h"
#include "platform/webrtc/detail/EventChannel.h"
#include "platform/webrtc/detail/IceServerUris.h"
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
  std::atomic<bool> closed{false};

  // Made on the media thread, behind the media engine's start; read there by every operation
  // and, for its local description, anywhere.
  std::shared_ptr<PeerCore> core() const {
    std::lock_guard lock(mutex);
    return core_;
  }
  void setCore(std::shared_ptr<PeerCore> core) {
    std::lock_guard lock(mutex);
    core_ = std::move(core);
  }

 private:
  mutable std::mutex mutex;
  std::shared_ptr<PeerCore> core_;
};

namespace {

std::string nextTrackId() {
  static std::atomic<unsigned> counter{0};
  return "tzsdk-video-" + std::to_string(++counter);
}

RtcError exitingError() {
  return {RtcError::Kind::closed, "the media engine has stopped: the process is exiting"};
}

// Runs `operation` with the core on the media thread; once the process exits, nothing runs
// and the completion goes unanswered (its caller is going too).
template <typename Operation>
void onCore(const std::shared_ptr<PeerConnection::Shared>& shared, Operation operation) {
  MediaThread::shared().post([shared, operation = std::move(operation)]() mutable {
    if (const auto core = shared->core()) operation(*core);
  });
}

}  // namespace

Expected<std::shared_ptr<PeerConnection>, RtcError> PeerConnection::make(
    PeerConnectionConfiguration configuration, std::weak_ptr<PeerConnectionObserver> observer) {
  MediaEngine::start();
  // What can be checked without GStreamer fails here; the rest (a missing element) fails the
  // connection's first operation.
  if (const auto uris = detail::iceServerUris(configuration.rtc.iceServers()); !uris) {
    return unexpected(uris.error());
  }
  if (MediaThread::shared().isStopping()) return unexpected(exitingError());
  auto shared = std::make_shared<Shared>();
  shared->events = std::make_shared<detail::EventChannel>(std::move(observer));
  shared->flow = std::make_shared<detail::MediaFlow>();
  shared->track = std::make_shared<detail::RemoteVideoTrack>(nextTrackId());
  const bool posted =
      MediaThread::shared().post([shared, configuration = std::move(configuration)]() mutable {
        shared->setCore(
            PeerCore::make({std::move(configuration), shared->events, shared->flow, shared->track}));
        // Closed before it was made: it goes at once.
        if (shared->closed.load()) shared->core()->close();
      });
  if (!posted) return unexpected(exitingError());
  return std::shared_ptr<PeerConnection>(new PeerConnection(std::move(shared)));
}

void PeerConnection::prepare() { MediaEngine::start(); }

std::size_t PeerConnection::liveMediaObjects() { return detail::liveMediaObjects(); }

PeerConnection::PeerConnection(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

PeerConnection::~PeerConnection() { close(); }

void PeerConnection::createReceiveOffer(const owt::ConferenceSubscribeOptions& options,
                                        Completion<LocalOffer> completion) {
  onCore(shared_, [options, completion = std::move(completion)](PeerCore& core) mutable {
    core.createReceiveOffer(options, std::move(completion));
  });
}

void PeerConnection::setRemoteAnswer(SessionDescription answer, Completion<Done> completion) {
  onCore(shared_, [answer = std::move(answer),
                   completion = std::move(completion)](PeerCore& core) mutable {
    core.setRemoteAnswer(std::move(answer), std::move(completion));
  });
}

std::shared_ptr<owt::VideoTrack> PeerConnection::remoteVideoTrack() const { return shared_->track; }

void PeerConnection::answerOffer(SessionDescription offer, SendingMedia media,
                                 Completion<SessionDescription> completion) {
  onCore(shared_, [offer = std::move(offer), media = std::move(media),
                   completion = std::move(completion)](PeerCore& core) mutable {
    core.answerOffer(std::move(offer), std::move(media), std::move(completion));
  });
}

void PeerConnection::addRemoteCandidate(IceCandidate candidate, Completion<Done> completion) {
  onCore(shared_, [candidate = std::move(candidate),
                   completion = std::move(completion)](PeerCore& core) mutable {
    core.addRemoteCandidate(std::move(candidate), std::move(completion));
  });
}

std::optional<SessionDescription> PeerConnection::localDescription() const {
  const auto core = shared_->core();
  return core ? core->localDescription() : std::nullopt;
}

MediaCounters PeerConnection::counters() const { return shared_->flow->snapshot(); }

void PeerConnection::close() {
  if (shared_->closed.exchange(true)) return;
  // The caller's promises hold from here: no renderer call and no observer call after this.
  shared_->track->close();
  shared_->events->close();
  // The pipeline goes on the media thread, without the caller waiting for it.
  MediaThread::shared().post([shared = shared_] {
    if (const auto core = shared->core()) core->close();
  });
}

}  // namespace tzsdk::webrtc
