/*
 * Starts the mock service with its conference server and a 360 x 640 figure at 25 frames a second,
 * then scripts it: each chat utterance lasts 1.5 s, and the speech side recognises kQuestion after
 * questionBytes of sound.
 */
#include "tools/demo/LocalService.h"

#include <chrono>

namespace tzsdk::demo {

Expected<std::unique_ptr<LocalService>> LocalService::start(std::size_t questionBytes) {
  mock::MockService::Options options;
  options.conference = true;
  options.figure = mock::FigureMedia::Options{.width = 360, .height = 640, .frameRate = 25};
  auto service = mock::MockService::start(options);
  if (!service) return unexpected("the local service did not start: " + service.error());
  std::unique_ptr<LocalService> local(new LocalService());
  local->service_ = std::move(*service);

  // The chat script is copied out, changed and set back, so its other fields keep what the service
  // returned.
  auto script = local->service_->chatScript();
  script.lastFrameDelay = std::chrono::milliseconds(1500);  // how long each utterance lasts
  local->service_->setChatScript(script);

  mock::SpeechScript speech;
  speech.sentence = kQuestion;
  speech.sentenceAfterBytes = questionBytes;
  local->service_->setSpeechScript(speech);
  return local;
}

LocalService::~LocalService() = default;

}  // namespace tzsdk::demo
