#include "src/rtc/OrvOwtRtc.h"

#include <algorithm>
#include <iostream>

#include "platform/dispatch/MainQueue.h"
#include "platform/owt/ConferenceClientFactory.h"
#include "src/Settings.h"
#include "src/log/OrvLog.h"
#include "src/render/OrvOwtRender.h"

namespace tzsdk {
namespace {

OrvOwtRtc::Factories withDefaults(OrvOwtRtc::Factories factories) {
  if (!factories.makeClient) factories.makeClient = &owt::ConferenceClientFactory::make;
  if (!factories.makeRenderer) {
    factories.makeRenderer = [](std::shared_ptr<ui::View> container, bool hasMask) {
      return std::make_shared<OrvOwtRender>(std::move(container), hasMask);
    };
  }
  return factories;
}

owt::ConferenceSubscribeOptions subscribeOptions() {
  owt::ConferenceAudioSubscriptionConstraints audio;
  owt::AudioCodecParameters opus;
  opus.name = owt::AudioCodec::opus;
  audio.codecs.push_back(opus);
  owt::AudioCodecParameters pcmu;
  pcmu.name = owt::AudioCodec::pcmu;
  audio.codecs.push_back(pcmu);

  owt::ConferenceVideoSubscriptionConstraints video;
  owt::VideoCodecParameters h264;
  h264.name = owt::VideoCodec::h264;
  video.codecs.push_back(h264);

  return owt::ConferenceSubscribeOptions(audio, video);
}

}  // namespace

OrvOwtRtc::OrvOwtRtc() : OrvOwtRtc(Factories{}) {}

OrvOwtRtc::OrvOwtRtc(Factories factories) : factories_(withDefaults(std::move(factories))) {}

OrvOwtRtc::~OrvOwtRtc() = default;

owt::ConferenceClientConfiguration OrvOwtRtc::clientConfiguration() {
  owt::ConferenceClientConfiguration configuration;
  auto& rtc = configuration.rtcConfiguration();
  rtc.setContinualGatheringPolicy(owt::ContinualGatheringPolicy::gatherContinually);
  // The one TURN entry, when the deployment names a server; without one, host candidates only.
  if (const auto turnUrl = Settings::turnUrl(); !turnUrl.empty()) {
    rtc.setIceServers({owt::IceServer({turnUrl}, Settings::turnUser(), Settings::turnCredential())});
  }
  rtc.setBundlePolicy(owt::BundlePolicy::maxBundle);
  return configuration;
}

void OrvOwtRtc::joinChannel(const std::string& token, const std::string& owtStreamId) {
  OrvRtc::joinChannel(token, owtStreamId);
  {
    std::lock_guard lock(mutex_);
    owtStreamId_ = owtStreamId;
  }
  newClient(token);
}

void OrvOwtRtc::newClient(const std::string& token) {
  std::shared_ptr<owt::ConferenceClient> client;
  {
    std::lock_guard lock(mutex_);
    if (owtClient_ && leavePending_) {
      // The client is on its way out: its leave would end this join too. It keeps what its
      // own join put up until that leave answers, and this join gets a client of its own.
      leavingJoins_.push_back({std::exchange(owtClient_, nullptr), currentMediaLocked(),
                               handedOver_.container, true});
      renderView_.reset();
      remoteStream_.reset();
      subscription_.reset();
      handedOver_ = {};
      leavePending_ = false;
    }
    if (!owtClient_) owtClient_ = factories_.makeClient(clientConfiguration());
    client = owtClient_;
    leaveRequested_ = false;
    // The previous container stays wherever it is.
    auto container = ui::View::make();
    container->setBackgroundColor(ui::Color::clear());
    renderViewContainer_ = std::move(container);
  }
  if (!client) return;
  std::weak_ptr<OrvRtc> weak = weak_from_this();
  std::weak_ptr<owt::ConferenceClient> weakClient = client;
  client->join(
      token,
      [weak, weakClient](std::shared_ptr<owt::ConferenceInfo> info) {
        const auto self = std::static_pointer_cast<OrvOwtRtc>(weak.lock());
        if (!self || !info) return;
        // A client replaced while its join was on its way subscribes to nothing.
        if (const auto current = self->owtClient(); !current || current != weakClient.lock()) return;
        for (const auto& stream : info->remoteStreams) self->processRemoteStream(stream);
      },
      [](const owt::ConferenceError& error) { std::cout << error.description() << std::endl; });
}

std::vector<OrvOwtRtc::Media> OrvOwtRtc::currentMediaLocked() const {
  std::vector<Media> media;
  if (renderView_ || subscription_) {
    media.push_back({renderViewContainer_, renderView_, remoteStream_, subscription_});
  }
  // A hand-over not yet replaced by the newer subscription above is taken down with it.
  if (handedOver_.renderer && handedOver_.renderer != renderView_) media.push_back(handedOver_);
  return media;
}

void OrvOwtRtc::processRemoteStream(const std::shared_ptr<owt::RemoteStream>& stream) {
  if (!stream) return;
  const std::string& id = stream->streamId();
  {
    std::lock_guard lock(mutex_);
    remoteStreamIdList_.push_back(id);
    remoteStreamMap_[id] = stream;
  }
  extraParameterByRemoteStream(*stream);
  if (stream->capabilities().video.codecs.empty()) return;
  std::string wanted;
  bool hasVideoCodecs = false;
  {
    std::lock_guard lock(mutex_);
    wanted = owtStreamId_;
    const auto codecs = videoCodecMap_.find(id);
    hasVideoCodecs = codecs != videoCodecMap_.end() && !codecs->second.empty();
  }
  if (id != wanted) return;
  if (hasVideoCodecs) {
    subscribeForward(stream);
  } else {
    OrvLog::i("owtStreamId=" + wanted + " videoCodec is null");
  }
}

void OrvOwtRtc::extraParameterByRemoteStream(const owt::RemoteStream& stream) {
  const std::string& id = stream.streamId();
  std::vector<owt::VideoCodec> working;
  std::lock_guard lock(mutex_);
  for (const auto& codec : stream.capabilities().video.codecs) {
    working.push_back(codec.name);
    videoCodecMap_[id] = working;
  }
  for (const auto& setting : stream.settings().video) {
    if (const auto entry = videoCodecMap_.find(id); entry != videoCodecMap_.end()) {
      entry->second.push_back(setting.codec.name);
    } else {
      working.push_back(setting.codec.name);
      videoCodecMap_[id] = working;
    }
  }
}

void OrvOwtRtc::subscribeForward(const std::shared_ptr<owt::RemoteStream>& stream) {
  auto options = subscribeOptions();
  const auto client = owtClient();
  if (!client) return;  // a leave has succeeded meanwhile
  std::weak_ptr<OrvRtc> weak = weak_from_this();
  std::weak_ptr<owt::ConferenceClient> weakClient = client;
  client->subscribe(
      stream, std::move(options),
      [weak, weakClient, stream](std::shared_ptr<owt::ConferenceSubscription> subscription) {
        const auto self = std::static_pointer_cast<OrvOwtRtc>(weak.lock());
        if (!self) return;
        self->onSubscribed(weakClient.lock(), stream, subscription);
      },
      [](const owt::ConferenceError&) {});
}

void OrvOwtRtc::onSubscribed(const std::shared_ptr<owt::ConferenceClient>& client,
                             const std::shared_ptr<owt::RemoteStream>& stream,
                             const std::shared_ptr<owt::ConferenceSubscription>& subscription) {
  std::shared_ptr<ui::View> container;
  {
    std::lock_guard lock(mutex_);
    // After a successful leave the container is gone and the stream with it: nothing to show.
    if (client && client == owtClient_ && renderViewContainer_) {
      subscription_ = subscription;  // an earlier one is replaced, not stopped
      container = renderViewContainer_;
    }
  }
  if (!container) {
    if (subscription) subscription->stop();
    return;
  }
  // Everything the hand-over stands for is in place before it is announced: whoever hears of
  // the stream finds its renderer and its stream here.
  const auto renderer = factories_.makeRenderer(container, true);
  {
    std::lock_guard lock(mutex_);
    renderView_ = renderer;
    remoteStream_ = stream;
  }
  // Weakly: the main queue may never run again (the process exits), and the back end still
  // goes with its owner.
  dispatch::MainQueue::shared().post([weak = weak_from_this(), stream, container, renderer, subscription] {
    if (const auto self = std::static_pointer_cast<OrvOwtRtc>(weak.lock())) {
      self->announce(stream, container, renderer, subscription);
    }
  });
}

void OrvOwtRtc::announce(const std::shared_ptr<owt::RemoteStream>& stream,
                         const std::shared_ptr<ui::View>& container,
                         const std::shared_ptr<owt::VideoRenderer>& renderer,
                         const std::shared_ptr<owt::ConferenceSubscription>& subscription) {
  const auto currentLocked = [&] {
    // A leave that was asked for or succeeded, or a newer subscription, has overtaken this one.
    return owtClient_ && !leaveRequested_ && subscription_ == subscription &&
           renderView_ == renderer;
  };
  Media previous;
  {
    std::lock_guard lock(mutex_);
    if (!currentLocked()) return;
    previous = std::exchange(handedOver_, Media{container, renderer, stream, subscription});
  }
  if (const auto delegate = this->delegate()) delegate->rtc(container);
  // The renderer meets the tracks only now: it builds its view on the main queue at the first
  // size report, which can follow at once, and must find the container in the host view, with
  // its size and scale. It is on the tracks before the stream is reported shown, so no frame
  // sent after that report is lost.
  const auto tracks = renderer && stream->mediaStream() ? stream->mediaStream()->videoTracks()
                                                        : std::vector<std::shared_ptr<owt::VideoTrack>>{};
  for (const auto& track : tracks) track->addRenderer(renderer);
  const bool stillCurrent = [&] {
    std::lock_guard lock(mutex_);
    return currentLocked();
  }();
  // An earlier stream of this join (the server sent its join details again) stops drawing: the
  // newer one takes its place.
  if (previous.renderer) {
    stopDrawing(previous);
    removeRendererViews({std::move(previous)}, nullptr);
  }
  if (!stillCurrent) {
    // The leave cleared the fields before it took renderers off; this one came too late for it.
    for (const auto& track : tracks) track->removeRenderer(renderer);
    return;
  }
  if (const auto delegate = this->delegate()) delegate->rtcRemoteShow(stream->streamId());
}

void OrvOwtRtc::exitChannel() {
  OrvRtc::exitChannel();
  std::vector<std::shared_ptr<owt::ConferenceClient>> clients;
  {
    std::lock_guard lock(mutex_);
    if (owtClient_) {
      leaveRequested_ = true;
      leavePending_ = true;
      clients.push_back(owtClient_);
    }
    // Clients of earlier joins whose leave failed try again with this one.
    for (auto& joining : leavingJoins_) {
      if (joining.leavePending) continue;
      joining.leavePending = true;
      clients.push_back(joining.client);
    }
  }
  for (const auto& client : clients) leave(client);
}

void OrvOwtRtc::leave(const std::shared_ptr<owt::ConferenceClient>& client) {
  const auto self = std::static_pointer_cast<OrvOwtRtc>(weak_from_this().lock());
  std::weak_ptr<OrvRtc> weak = self;
  std::weak_ptr<owt::ConferenceClient> weakClient = client;
  client->leave(
      [self, weakClient] {
        if (self) self->onLeft(weakClient.lock());
      },
      [weak, weakClient](const owt::ConferenceError& error) {
        OrvLog::i("leave channel fail " + error.description());
        if (const auto self = std::static_pointer_cast<OrvOwtRtc>(weak.lock())) {
          self->onLeaveFailed(weakClient.lock());
        }
      });
}

void OrvOwtRtc::onLeaveFailed(const std::shared_ptr<owt::ConferenceClient>& client) {
  if (!client) return;
  std::lock_guard lock(mutex_);
  // Everything stays, so that a later exitChannel tries again.
  if (client == owtClient_) leavePending_ = false;
  for (auto& joining : leavingJoins_) {
    if (joining.client == client) joining.leavePending = false;
  }
}

void OrvOwtRtc::onLeft(const std::shared_ptr<owt::ConferenceClient>& client) {
  std::vector<Media> media;
  std::shared_ptr<ui::View> handedOver;
  bool current = false;
  {
    std::lock_guard lock(mutex_);
    if (client && client == owtClient_) {
      current = true;
      media = currentMediaLocked();
      handedOver = handedOver_.container;
    } else if (const auto joining =
                   std::find_if(leavingJoins_.begin(), leavingJoins_.end(),
                                [&](const LeavingJoin& j) { return client && j.client == client; });
               joining != leavingJoins_.end()) {
      // An earlier join, replaced while its leave was on its way: only what it put up goes.
      media = std::move(joining->media);
      handedOver = std::move(joining->handedOver);
      leavingJoins_.erase(joining);
    } else {
      // A repeated leave of a client already left has nothing to take down.
      OrvLog::i("leave channel");
      return;
    }
  }
  auto delegate = this->delegate();
  // Only a view that was handed over is reported removed: the owner heard of no other.
  if (delegate && handedOver) delegate->rtcRemoveRemoteView(handedOver);
  for (const auto& m : media) {
    if (m.subscription) m.subscription->stop();
  }
  // Taken out under the lock, let go outside it.
  std::shared_ptr<owt::ConferenceClient> releasedClient;
  std::map<std::string, std::shared_ptr<owt::RemoteStream>> releasedStreams;
  if (current) {
    std::lock_guard lock(mutex_);
    renderView_.reset();
    renderViewContainer_.reset();
    remoteStream_.reset();
    handedOver_ = {};
    leavePending_ = false;
    releasedClient = std::move(owtClient_);
    owtClient_.reset();
    // The streams of a conference left are of no further use; keeping them would hold their
    // media objects for the life of the back end.
    remoteStreamIdList_.clear();
    releasedStreams.swap(remoteStreamMap_);
    videoCodecMap_.clear();
  }
  // After the fields are cleared: a hand-over on the main queue that attached the renderer
  // meanwhile sees the leave and takes it off again itself.
  for (auto& m : media) {
    m.subscription.reset();  // stopped above
    stopDrawing(m);
  }
  removeRendererViews(std::move(media), std::move(delegate));
  OrvLog::i("leave channel");
}

void OrvOwtRtc::stopDrawing(const Media& media) {
  if (media.subscription) media.subscription->stop();
  if (!media.stream || !media.renderer) return;
  if (const auto tracks = media.stream->mediaStream()) {
    for (const auto& track : tracks->videoTracks()) track->removeRenderer(media.renderer);
  }
}

void OrvOwtRtc::removeRendererViews(std::vector<Media> media,
                                    std::shared_ptr<OrvRtcDelegate> owner) {
  // The block takes the last references to the views, the renderers and the owner (an
  // application may let go of it meanwhile), so they end on the main thread they belong to.
  dispatch::MainQueue::shared().post([media = std::move(media), owner = std::move(owner)] {
    for (const auto& m : media) {
      if (!m.container) continue;
      if (const auto first = m.container->firstSubview()) first->removeFromSuperview();
    }
  });
}

std::shared_ptr<owt::ConferenceClient> OrvOwtRtc::owtClient() const {
  std::lock_guard lock(mutex_);
  return owtClient_;
}

std::vector<std::string> OrvOwtRtc::remoteStreamIdList() const {
  std::lock_guard lock(mutex_);
  return remoteStreamIdList_;
}

std::map<std::string, std::shared_ptr<owt::RemoteStream>> OrvOwtRtc::remoteStreamMap() const {
  std::lock_guard lock(mutex_);
  return remoteStreamMap_;
}

std::map<std::string, std::vector<owt::VideoCodec>> OrvOwtRtc::videoCodecMap() const {
  std::lock_guard lock(mutex_);
  return videoCodecMap_;
}

std::shared_ptr<owt::VideoRenderer> OrvOwtRtc::renderView() const {
  std::lock_guard lock(mutex_);
  return renderView_;
}

std::shared_ptr<ui::View> OrvOwtRtc::renderViewContainer() const {
  std::lock_guard lock(mutex_);
  return renderViewContainer_;
}

std::string OrvOwtRtc::owtStreamId() const {
  std::lock_guard lock(mutex_);
  return owtStreamId_;
}

std::shared_ptr<owt::RemoteStream> OrvOwtRtc::remoteStream() const {
  std::lock_guard lock(mutex_);
  return remoteStream_;
}

std::shared_ptr<owt::ConferenceSubscription> OrvOwtRtc::subscription() const {
  std::lock_guard lock(mutex_);
  return subscription_;
}

}  // namespace tzsdk
