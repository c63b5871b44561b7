#include "src/asr/OrvAsr.h"

#include <utility>

#include "platform/audio/AudioSession.h"
#include "platform/speech/RecognizerFactory.h"
#include "src/asr/OrvAsrRequestConfigAccess.h"
#include "src/log/OrvLog.h"

namespace tzsdk {

std::shared_ptr<OrvAsr> OrvAsr::make(OrvAsrConfig asrConfig) {
  auto asr = std::make_shared<OrvAsr>(Passkey{}, std::move(asrConfig));
  if (asr->recognizer_) {
    // The recogniser holds its delegate weakly; the aliasing pointer shares the wrapper's
    // ownership, so a report in flight keeps the wrapper alive to its end.
    asr->recognizer_->setDelegate(std::shared_ptr<speech::RealTimeRecognizerDelegate>(
        asr, static_cast<speech::RealTimeRecognizerDelegate*>(asr.get())));
  }
  return asr;
}

OrvAsr::OrvAsr(Passkey, OrvAsrConfig asrConfig) : asrConfig_(std::move(asrConfig)) {
  const speech::SpeechConfig config{asrConfig_.appId, asrConfig_.secId, asrConfig_.secKey, 0};
  // From the configuration alone, so that the recogniser records the microphone itself.
  recognizer_ = speech::RecognizerFactory::make(config);
}

bool OrvAsr::checkRecordPermission() {
  switch (audio::AudioSession::shared()->recordPermission()) {
    case audio::RecordPermission::granted:
      OrvLog::i("录音权限已授予");
      return true;
    case audio::RecordPermission::denied:
      OrvLog::i("录音权限已拒绝");
      return false;
    case audio::RecordPermission::undetermined:
      OrvLog::i("录音权限未确定");
      return false;
    case audio::RecordPermission::unknown:
      break;
  }
  OrvLog::i("未知权限状态");
  return false;
}

void OrvAsr::start(const std::shared_ptr<OrvAsrSource>& /*asrSource*/,
                   const std::shared_ptr<const OrvAsrRequestConfig>& asrRequestConfig,
                   const std::function<void(bool)>& result) {
  const auto refuse = [&result] {
    if (result) result(false);
  };
  if (!checkRecordPermission()) return refuse();

  if (asrRequestConfig && recognizer_) {
    recognizer_->setNeedVad(OrvAsrRequestConfigAccess::needvad(*asrRequestConfig));
    recognizer_->setVadSilenceTime(OrvAsrRequestConfigAccess::vadSilenceTime(*asrRequestConfig));
  }

  // A refusal of the session is reported through `result` only, without a log line.
  const auto session = audio::AudioSession::shared();
  if (!session->setCategory(audio::AudioCategory::record)) return refuse();
  if (!session->setActive(true, audio::ActivationOptions{})) return refuse();

  // Without a recogniser nothing records: say so, rather than leave it looking started.
  if (!recognizer_) return refuse();
  recognizer_->start();
}

void OrvAsr::end() {
  if (recognizer_) recognizer_->stop();
}

void OrvAsr::onPartialResult(speech::RealTimeRecognizer& /*recognizer*/,
                             const speech::RecognitionResult& result) {
  OrvLog::i("slice result = " + result.text);
  if (const auto delegate = delegate_.lock()) delegate->onAsrSegment(result.text, false);
}

void OrvAsr::onSegmentResult(speech::RealTimeRecognizer& /*recognizer*/,
                             const speech::RecognitionResult& result) {
  OrvLog::i("segment msg = " + result.text);
  if (const auto delegate = delegate_.lock()) delegate->onAsrSegment(result.text, true);
}

void OrvAsr::onRecordingStopped(speech::RealTimeRecognizer& /*recognizer*/) {
  if (const auto delegate = delegate_.lock()) delegate->asrOnEnd();
}

}  // namespace tzsdk
