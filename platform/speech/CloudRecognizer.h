#pragma once

#include <memory>

#include "platform/speech/CloudRecognizerOptions.h"
#include "platform/speech/RealTimeRecognizer.h"
#include "platform/speech/SpeechConfig.h"

namespace tzsdk::speech {

// The recogniser of the cloud real-time speech-recognition service (its WebSocket API v2).
// A start opens the audio source (the microphone, or a WAV file), then connects to
// wss://<host>/asr/v2/<appId> with a signed request carrying the voice-activity settings in
// force at that start. Once the service has answered the connection, the recorded sound goes
// to it in binary frames of 1280 bytes (40 ms of 16 kHz mono PCM), never faster than real
// time; `stop()` ends recording, sends what is left and then {"type":"end"}. A `stop()` that
// comes before the service has answered the connection ends the recording at once: no
// connection is opened (or the one opening is closed) and nothing is sent. Results come back
// as partial texts and final segments (`SentenceTracker`).
//
// Each start ends in exactly one recording-stopped report: after `stop()` once the service has
// sent its final message, or earlier when recording cannot begin or breaks, when the service
// reports an error (a non-zero code), when the connection fails or the service closes it
// without a final message, when it does not answer in time, or when a new start replaces the
// recording. Each of those but the first two writes a warning with the reason (the service's
// code and message) to the `DiagnosticLog`; the address is written there at each connection,
// without its signature. The secret key never appears in any text.
//
// Whatever the service sends, the connection holds at most 4 MiB for the main queue, drops
// messages over 4 MiB (net::WebSocket's defaults; each drop logged), and closes within
// openTimeout once the recording ends, even when the service takes nothing more. Messages
// that cannot be read are warned about at most 10 times in 10 s of the main queue's clock,
// then counted.
//
// Calls may come from any thread; settings and the delegate take effect at once, start and
// stop in order on the main queue, where every report comes. Nothing is reported once the
// recogniser is gone.
class CloudRecognizer final : public RealTimeRecognizer {
 public:
  // The service's defaults: voice-activity detection on, a segment ends after one second of silence.
  static constexpr RecognitionSettings kInitialSettings{1, 1000};

  static std::shared_ptr<CloudRecognizer> make(SpeechConfig config, CloudRecognizerOptions options = {});
  ~CloudRecognizer() override;
  CloudRecognizer(const CloudRecognizer&) = delete;
  CloudRecognizer& operator=(const CloudRecognizer&) = delete;

  void setDelegate(std::weak_ptr<RealTimeRecognizerDelegate> delegate) override;
  RecognitionSettings settings() const override;
  void setNeedVad(std::int64_t needVad) override;
  void setVadSilenceTime(std::int64_t milliseconds) override;
  void start() override;
  void stop() override;

  struct Core;  // the main queue's side

 private:
  explicit CloudRecognizer(std::shared_ptr<Core> core);

  std::shared_ptr<Core> core_;
};

}  // namespace tzsdk::speech
