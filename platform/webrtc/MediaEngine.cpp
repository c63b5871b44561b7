#include "platform/webrtc/MediaEngine.h"

#include <link.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>

#include <gst/gst.h>

#include "platform/base/DiagnosticLog.h"
#include "platform/webrtc/PeerConnectionConfiguration.h"
#include "platform/webrtc/detail/GRef.h"
#include "platform/webrtc/detail/GstElements.h"
#include "platform/webrtc/detail/MediaThread.h"
#include "platform/webrtc/detail/PeerCore.h"
#include "platform/webrtc/detail/ReceivePath.h"
#include "platform/webrtc/detail/SendPath.h"

namespace tzsdk::webrtc {
namespace {

using detail::GRef;
using detail::MediaThread;

// Never destroyed: a connection let go of during the process's exit still reads it.
struct EngineState {
  std::mutex mutex;
  MediaEngineStatus status;  // guarded by mutex
};

EngineState& engine() {
  static auto* const state = new EngineState();
  return *state;
}

template <typename Change>
void update(Change&& change) {
  std::lock_guard lock(engine().mutex);
  change(engine().status);
}

bool failed() {
  std::lock_guard lock(engine().mutex);
  return engine().status.failure.has_value();
}

GRef<GstElement> makeElement(const char* factory) {
  GstElement* element = gst_element_factory_make(factory, nullptr);
  return element ? GRef<GstElement>::adopt(GST_ELEMENT(gst_object_ref_sink(element)))
                 : GRef<GstElement>();
}

// --- the steps, each a task of its own on the media thread, so that an exit waits for one
// step at most ---

void initialiseGStreamer() {
  GError* error = nullptr;
  if (gst_init_check(nullptr, nullptr, &error)) return;
  const detail::GErrorPtr owned(error);
  RtcError failure{RtcError::Kind::mediaFailure,
                   std::string("GStreamer could not start: ") +
                       (owned ? owned->message : "no reason given")};
  DiagnosticLog::warning("WebRTC: " + failure.message);
  update([&](MediaEngineStatus& status) { status.failure = std::move(failure); });
}

void checkReceivingElements() {
  if (failed()) return;
  const auto needed = detail::ReceivePath::requiredElements(PeerConnectionConfiguration().videoDecoder);
  std::vector<std::string> missing;
  for (const auto& name : needed) {
    if (detail::firstMissingElement({name}).empty()) continue;
    missing.push_back(name);
    DiagnosticLog::warning("WebRTC: " + detail::missingElementError(name).message +
                           "; conference media cannot be received");
  }
  update([&](MediaEngineStatus& status) { status.missingElements = std::move(missing); });
}

// Whether the sink opens its device (READY), without playing anything.
bool opens(const char* factory) {
  const auto sink = makeElement(factory);
  if (!sink) return false;
  const bool opened = gst_element_set_state(sink.get(), GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
  gst_element_set_state(sink.get(), GST_STATE_NULL);
  return opened;
}

// ALSA prints its complaints on standard error when asked to open a device that does not
// exist, so it is asked only where the kernel lists a sound card.
bool hasSoundCard() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", error)) {
    const auto name = entry.path().filename().string();
    if (name.rfind("pcmC", 0) == 0 && !name.empty() && name.back() == 'p') return true;
  }
  return false;
}

// The sound server first (PulseAudio, or PipeWire speaking its protocol), then a card of the
// kernel's; never the automatic sink, which tries every sound library in turn and lets each
// print why it could not open.
void chooseSoundOutput() {
  if (failed() || PeerConnectionConfiguration::audioOutputSetting() == AudioOutput::none) return;
  std::string chosen;
  if (opens("pulsesink")) {
    chosen = "pulsesink";
  } else if (hasSoundCard() && opens("alsasink")) {
    chosen = "alsasink";
  }
  update([&](MediaEngineStatus& status) { status.soundOutput = std::move(chosen); });
}

// Elements webrtcbin makes of its own as a connection negotiates and connects.
const std::vector<std::string>& webrtcbinParts() {
  static const std::vector<std::string> parts = {
      "rtpbin",        "rtpsession",   "rtpjitterbuffer", "rtpptdemux",  "rtpssrcdemux",
      "rtprtxsend",    "rtprtxreceive", "rtpstorage",     "rtpfunnel",   "rtpulpfecdec",
      "rtpulpfecenc",  "rtpredenc",    "rtpreddec",       "dtlssrtpenc", "dtlssrtpdec",
      "dtlsenc",       "srtpenc",      "srtpdec",         "nicesrc",
      "nicesink",      "funnel",       "queue",           "capsfilter",  "fakesink",
      "identity",      "tee",          "mulawdec",        "alawdec"};
  return parts;
}

bool isDtlsElement(const std::string& name) { return name.rfind("dtls", 0) == 0; }

// Every element a connection may make, of both roles and of webrtcbin's own.
std::vector<std::string> elementsToLoad() {
  std::vector<std::string> names = webrtcbinParts();
  for (const auto& list :
       {detail::ReceivePath::requiredElements(PeerConnectionConfiguration().videoDecoder),
        detail::SendPath::requiredElements()}) {
    names.insert(names.end(), list.begin(), list.end());
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::erase_if(names, isDtlsElement);  // made last, with the certificate
  return names;
}

// Making one loads its plugin and sets its class up, so that no connection loads a library
// later (on a thread of webrtcbin's own, perhaps while the process exits).
void loadElement(const std::string& name) {
  if (failed() || !detail::firstMissingElement({name}).empty()) return;
  makeElement(name.c_str());
}

// The process's DTLS certificate (a 2048-bit RSA key: a third of a second) is made once, by
// the first DTLS decoder; making the DTLS elements here makes it on this thread rather than in
// the first connection's offer. Last of the steps: an exit soon after the start then waits for
// short steps only.
void makeCertificate() {
  for (const char* name : {"dtlsdec", "dtlsenc", "dtlssrtpdec", "dtlssrtpenc"}) loadElement(name);
}

// A webrtcbin started and stopped: its thread, its ICE agent and what they load.
void startWebrtcbinOnce() {
  if (failed()) return;
  const auto webrtcbin = makeElement("webrtcbin");
  if (!webrtcbin) return;
  gst_element_set_state(webrtcbin.get(), GST_STATE_READY);
  gst_element_set_state(webrtcbin.get(), GST_STATE_NULL);
}

std::size_t loadedObjectCount() {
  std::size_t count = 0;
  dl_iterate_phdr(
      [](dl_phdr_info*, size_t, void* data) {
        ++*static_cast<std::size_t*>(data);
        return 0;
      },
      &count);
  return count;
}

void markReady() {
  update([](MediaEngineStatus& status) { status.ready = true; });
}

}  // namespace

void MediaEngine::start() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto& thread = MediaThread::shared();
    thread.setStopWork([] {
      detail::closeEveryCore();
      markReady();  // nobody waits for a start that will not finish
    });
    // One task per step, so that an exit waits for one of them at most.
    std::vector<MediaThread::Task> steps = {&initialiseGStreamer, &checkReceivingElements,
                                            &chooseSoundOutput};
    for (auto& name : elementsToLoad()) {
      steps.emplace_back([name = std::move(name)] { loadElement(name); });
    }
    steps.emplace_back(&startWebrtcbinOnce);
    steps.emplace_back(&makeCertificate);
    steps.emplace_back(&markReady);
    for (auto& step : steps) {
      thread.post([step = std::move(step)] {
        const std::size_t before = loadedObjectCount();
        step();
        // The libraries a step loaded must outlive the thread at exit.
        if (loadedObjectCount() != before) MediaThread::shared().stopBeforeLaterLibraries();
      });
    }
  });
}

MediaEngineStatus MediaEngine::status() {
  std::lock_guard lock(engine().mutex);
  return engine().status;
}

std::optional<RtcError> MediaEngine::receivingProblem() {
  const auto current = status();
  if (current.failure) return current.failure;
  if (!current.missingElements.empty()) {
    return detail::missingElementError(current.missingElements.front());
  }
  return std::nullopt;
}

}  // namespace tzsdk::webrtc
