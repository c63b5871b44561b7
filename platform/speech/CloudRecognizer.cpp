#include "platform/speech/CloudRecognizer.h"

#include <mutex>
#include <utility>

#include "platform/audio/DefaultAudioSource.h"
#include "platform/base/DiagnosticLog.h"
#include "platform/base/Environment.h"
#include "platform/base/LogThrottle.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/SystemClock.h"
#include "platform/net/Url.h"
#include "platform/net/WebSocket.h"
#include "platform/speech/AudioStreamer.h"
#include "platform/speech/SentenceTracker.h"
#include "platform/speech/SpeechServiceAddress.h"
#include "platform/speech/SpeechServiceMessage.h"

namespace tzsdk::speech {
namespace {

constexpr std::string_view kEndOfStream = R"({"type":"end"})";

std::string milliseconds(dispatch::Duration duration) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()) + " ms";
}

void warn(const std::string& text) { DiagnosticLog::warning("speech recognition: " + text); }

// `text` with every occurrence of `secret` masked.
std::string redacted(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
    text.replace(at, secret.size(), "***");
  }
  return text;
}

// One start, from opening the audio source to the recording-stopped report.
struct Recognition {
  enum class Phase { opening, connecting, streaming };

  RecognitionSettings settings;
  Phase phase = Phase::opening;
  bool stopRequested = false;
  std::shared_ptr<AudioStreamer> streamer;
  std::shared_ptr<net::WebSocket> socket;
  std::string signature;  // as the address carries it; masked in whatever is logged
  SentenceTracker tracker;
};

}  // namespace

struct CloudRecognizer::Core : public net::WebSocketDelegate, public std::enable_shared_from_this<Core> {
  Core(SpeechConfig config, CloudRecognizerOptions opts)
      : config(std::move(config)),
        options(std::move(opts)),
        clock(options.clock ? options.clock : dispatch::SystemClock::shared()),
        worker(std::make_shared<dispatch::SerialQueue>("tzsdk.speech", clock)),
        unreadable("speech recognition: messages that cannot be read",
                   [](const std::string& line) { DiagnosticLog::warning(line); }) {
    if (!options.makeSource) options.makeSource = audio::DefaultAudioSource::factory(clock);
  }

  const SpeechConfig config;
  CloudRecognizerOptions options;
  const std::shared_ptr<dispatch::Clock> clock;
  const std::shared_ptr<dispatch::SerialQueue> worker;  // the sending side's queue

  mutable std::mutex mutex;  // guards the block below
  std::weak_ptr<CloudRecognizer> handle;
  std::weak_ptr<RealTimeRecognizerDelegate> delegate;
  RecognitionSettings settings = kInitialSettings;

  std::shared_ptr<Recognition> current;  // main queue only, as is the one below
  LogThrottle unreadable;                // the service's messages that cannot be read

  // --- main queue ------------------------------------------------------------------------

  template <class Report>
  void report(Report&& call) {
    std::shared_ptr<CloudRecognizer> recognizer;
    std::shared_ptr<RealTimeRecognizerDelegate> target;
    {
      std::lock_guard lock(mutex);
      recognizer = handle.lock();
      target = delegate.lock();
    }
    if (recognizer && target) call(*target, *recognizer);
  }

  // Runs `work` on the main queue with `recognition`, while it is still the current one. Safe
  // from any thread: only the main queue takes hold of the recognition.
  using Work = std::function<void(Core&, const std::shared_ptr<Recognition>&)>;
  void later(std::weak_ptr<Recognition> recognition, Work work,
             std::optional<dispatch::Duration> after = {}) {
    auto task = [weak = weak_from_this(), target = std::move(recognition), work = std::move(work)] {
      const auto self = weak.lock();
      const auto recognition = target.lock();
      if (self && recognition && self->current == recognition) work(*self, recognition);
    };
    if (after) {
      dispatch::MainQueue::shared().postAfter(*after, std::move(task));
    } else {
      dispatch::MainQueue::shared().post(std::move(task));
    }
  }

  void begin(RecognitionSettings startSettings) {
    if (current) conclude(current);
    auto recognition = std::make_shared<Recognition>();
    recognition->settings = startSettings;
    current = recognition;
    // Called on the recogniser's queue.
    const std::weak_ptr<Core> weak = weak_from_this();
    const std::weak_ptr<Recognition> target = recognition;
    AudioStreamer::Events events;
    events.onStarted = [weak, target] {
      if (const auto self = weak.lock())
        self->later(target, [](Core& core, const auto& r) { core.connect(r); });
    };
    events.onFailure = [weak, target](audio::AudioSourceError error) {
      const auto self = weak.lock();
      if (!self) return;
      self->later(target, [error = std::move(error)](Core& core, const auto& r) {
        warn("recording failed: " + error.description);
        core.conclude(r);
      });
    };
    recognition->streamer = AudioStreamer::make(worker, clock, options.makeSource, std::move(events));
    recognition->streamer->start();
  }

  void connect(const std::shared_ptr<Recognition>& r) {
    SpeechServiceAddress::Request request;
    request.host = options.host.empty() ? environmentSetting(CloudRecognizerOptions::kHostSetting,
                                                             SpeechServiceAddress::kDefaultHost)
                                        : options.host;
    request.appId = config.appId;
    request.secretId = config.secretId;
    request.timestamp =
        std::chrono::duration_cast<std::chrono::seconds>(clock->wallNow().time_since_epoch()).count();
    request.nonce = SpeechServiceAddress::newNonce();
    request.voiceId = SpeechServiceAddress::newVoiceId();
    request.engineModelType = options.engineModelType;
    request.settings = r->settings;
    auto address = SpeechServiceAddress::make(request, config.secretKey);
    if (!address) {
      warn("cannot connect: " + address.error());
      return conclude(r);
    }
    DiagnosticLog::info("speech recognition: connecting to " + address->loggable);
    r->signature = address->url.substr(address->url.rfind("signature=") + 10);
    r->phase = Recognition::Phase::connecting;
    r->socket = net::WebSocket::make(
        {address->url, std::chrono::duration_cast<std::chrono::milliseconds>(options.openTimeout), {}});
    r->socket->setDelegate(std::weak_ptr<net::WebSocketDelegate>(shared_from_this()));
    r->socket->connect();
    later(
        r,
        [timeout = options.openTimeout](Core& core, const auto& r) {
          if (r->phase != Recognition::Phase::connecting) return;
          warn("the service did not answer the connection within " + milliseconds(timeout));
          core.conclude(r);
        },
        options.openTimeout);
  }

  void didReceive(const net::WebSocketEvent& event, net::WebSocket& socket) override {
    const auto r = current;
    if (!r || r->socket.get() != &socket) return;
    using Kind = net::WebSocketEvent::Kind;
    switch (event.kind) {
      case Kind::text: return receive(r, event.text);
      case Kind::disconnected:
        warn("the service closed the connection before its final message (close code " +
             std::to_string(event.code) + (event.reason.empty() ? "" : ", \"" + event.reason + "\"") + ")");
        return conclude(r);
      case Kind::error:
        warn("the connection failed: " + redacted(event.error.value_or("unknown error"), r->signature));
        return conclude(r);
      case Kind::cancelled: return conclude(r);
      default: return;  // connected, binary frames, pings: nothing to act on
    }
  }

  void receive(const std::shared_ptr<Recognition>& r, const std::string& text) {
    const auto message = SpeechServiceMessage::decode(text);
    if (!message) {
      unreadable.write(
          [&] { return "speech recognition: a message from the service cannot be read (" + message.error() + ")"; });
      return;
    }
    if (message->isError()) {
      warn("the service reported error " + std::to_string(message->code) + ": " + message->message);
      return conclude(r);
    }
    if (r->phase == Recognition::Phase::connecting) {
      // The service's answer to the connection: from now on it takes sound.
      r->phase = Recognition::Phase::streaming;
      r->streamer->allowSending(
          {[socket = r->socket](std::vector<std::uint8_t> frame) { socket->writeBinary(std::move(frame)); },
           [socket = r->socket] { socket->write(std::string(kEndOfStream)); }});
    }
    if (message->result) {
      if (const auto result = r->tracker.accept(*message->result)) {
        const RecognitionResult value{result->text};
        if (result->kind == SentenceTracker::Report::Kind::segment) {
          report([&](RealTimeRecognizerDelegate& d, RealTimeRecognizer& self) {
            d.onSegmentResult(self, value);
          });
        } else {
          report([&](RealTimeRecognizerDelegate& d, RealTimeRecognizer& self) {
            d.onPartialResult(self, value);
          });
        }
      }
    }
    if (message->final && current == r) conclude(r);
  }

  void requestStop() {
    const auto r = current;
    if (!r || r->stopRequested) return;
    r->stopRequested = true;
    if (r->phase != Recognition::Phase::streaming) {
      // The service has not taken the connection yet, so nothing has gone to it: leave it so.
      // Going on would open a request, billed as any other, for a recording already over.
      DiagnosticLog::info("speech recognition: stopped before the service took the connection; nothing was sent");
      return conclude(r);
    }
    r->streamer->finish();
    later(
        r,
        [timeout = options.finalTimeout](Core& core, const auto& r) {
          warn("no final message from the service within " + milliseconds(timeout) + " of the stop");
          core.conclude(r);
        },
        options.finalTimeout);
  }

  // Ends `r`: recording stops, nothing more is sent, the connection closes, and the one
  // recording-stopped report of its start goes out.
  void conclude(std::shared_ptr<Recognition> r, bool reportStop = true) {  // by value: it may be `current`
    if (current != r) return;
    current.reset();
    unreadable.flush();
    r->streamer->cancel();
    if (r->socket) {
      r->socket->setDelegate({});
      r->socket->disconnect();
    }
    if (reportStop)
      report([](RealTimeRecognizerDelegate& d, RealTimeRecognizer& self) { d.onRecordingStopped(self); });
  }
};

std::shared_ptr<CloudRecognizer> CloudRecognizer::make(SpeechConfig config, CloudRecognizerOptions options) {
  auto core = std::make_shared<Core>(std::move(config), std::move(options));
  std::shared_ptr<CloudRecognizer> recognizer(new CloudRecognizer(core));
  std::lock_guard lock(core->mutex);
  core->handle = recognizer;
  return recognizer;
}

CloudRecognizer::CloudRecognizer(std::shared_ptr<Core> core) : core_(std::move(core)) {}

CloudRecognizer::~CloudRecognizer() {
  dispatch::MainQueue::shared().post([core = core_] {
    if (core->current) core->conclude(core->current, false);
  });
}

void CloudRecognizer::setDelegate(std::weak_ptr<RealTimeRecognizerDelegate> delegate) {
  std::lock_guard lock(core_->mutex);
  core_->delegate = std::move(delegate);
}

RecognitionSettings CloudRecognizer::settings() const {
  std::lock_guard lock(core_->mutex);
  return core_->settings;
}

void CloudRecognizer::setNeedVad(std::int64_t needVad) {
  std::lock_guard lock(core_->mutex);
  core_->settings.needVad = needVad;
}

void CloudRecognizer::setVadSilenceTime(std::int64_t milliseconds) {
  std::lock_guard lock(core_->mutex);
  core_->settings.vadSilenceTime = milliseconds;
}

void CloudRecognizer::start() {
  dispatch::MainQueue::shared().post([weak = std::weak_ptr<Core>(core_), settings = settings()] {
    if (const auto core = weak.lock()) core->begin(settings);
  });
}

void CloudRecognizer::stop() {
  dispatch::MainQueue::shared().post([weak = std::weak_ptr<Core>(core_)] {
    if (const auto core = weak.lock()) core->requestStop();
  });
}

}  // namespace tzsdk::speech
