#include "tools/demo/LocalService.h"

#include <chrono>

#include "platform/owt/simulated/SimulatedConferenceRegistry.h"

namespace tzsdk::demo {

Expected<std::unique_ptr<LocalService>> LocalService::start(std::size_t questionBytes) {
  auto service = mock::MockService::start();
  if (!service) return unexpected("the local service did not start: " + service.error());
  std::unique_ptr<LocalService> local(new LocalService());
  local->service_ = std::move(*service);

  auto script = local->service_->chatScript();
  script.lastFrameDelay = std::chrono::milliseconds(1500);  // how long each utterance lasts
  local->service_->setChatScript(script);

  mock::SpeechScript speech;
  speech.sentence = kQuestion;
  speech.sentenceAfterBytes = questionBytes;
  local->service_->setSpeechScript(speech);

  local->camera_ = owt::SimulatedVideoSource::make({.width = 360, .height = 640, .frameRate = 25, .clock = nullptr});
  local->conference_ = owt::SimulatedConference::make("demo");
  local->conference_->addStream(
      owt::SimulatedStream::withVideo(script.channelDetail.owtStreamId, local->camera_));
  local->token_ = script.channelDetail.token;
  owt::SimulatedConferenceRegistry::add(local->token_, local->conference_);
  return local;
}

LocalService::~LocalService() {
  owt::SimulatedConferenceRegistry::remove(token_);
}

}  // namespace tzsdk::demo
