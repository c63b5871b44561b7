#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/webrtc/RtcError.h"

namespace tzsdk::webrtc {

// What the media engine found when it started.
struct MediaEngineStatus {
  // Every step of the start has run (or the process began to exit first).
  bool ready = false;
  // GStreamer itself could not start: no connection can be made.
  std::optional<RtcError> failure;
  // Elements the receiving role needs that no installed plugin provides, each logged once as
  // a warning naming its Debian package.
  std::vector<std::string> missingElements;
  // The sound output received audio plays on by default ("pulsesink", "alsasink"); empty when
  // the machine has none or `TZSDK_AUDIO_OUTPUT=none`: the audio is discarded.
  std::string soundOutput;
};

// The process's media engine, started once, in the background, on the media thread:
// GStreamer initialised, the elements the receiving role needs checked, the sound output
// chosen without opening the sound libraries that print when there is no device, every
// plugin the pipelines use (both roles, and what webrtcbin loads of its own) loaded, and the
// process's DTLS certificate made. A connection made afterwards loads nothing and makes no
// certificate; one made before waits on the media thread, behind the start, never on the
// caller's thread.
//
// When the process exits the engine ends before the libraries are finalised, whatever it is
// doing: what is queued is dropped, every pipeline is brought to NULL on the media thread,
// and nothing can make an element or load a plugin any more.
class MediaEngine {
 public:
  MediaEngine() = delete;

  // Starts the engine unless it has started; returns at once. Any thread.
  static void start();
  static MediaEngineStatus status();
  static bool isReady() { return status().ready; }
  // Why this machine cannot receive conference media (GStreamer did not start, an element is
  // missing), once the engine knows; empty while it starts or when nothing is wrong.
  static std::optional<RtcError> receivingProblem();
};

}  // namespace tzsdk::webrtc
