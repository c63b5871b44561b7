#pragma once

#include <chrono>
#include <string>

#include "platform/owt/RtcConfiguration.h"

namespace tzsdk::webrtc {

// Where received audio goes.
enum class AudioOutput {
  automatic,  // the system's default sound output; discarded (one warning) when none opens
  none,       // discarded
};

// What a peer connection is made with.
//
// `rtc` maps onto webrtcbin as follows:
// - ICE servers: "stun:" URLs become the STUN server, "turn:"/"turns:" URLs (host, optional
//   port, optional "?transport=udp|tcp") become TURN servers with the entry's user name and
//   credential, both percent-encoded; a URL without a port takes 3478 (5349 for "turns:").
// - Bundle policy: balanced, max-compat and max-bundle as webrtcbin names them. With
//   max-bundle every m-line but the first carries port 0 and "a=bundle-only".
// - Continual gathering: libnice gathers local candidates once per connection and does not
//   follow network changes, so both policies gather once and report each candidate as it is
//   found. They differ in when the remote side's candidates count as complete, which is what
//   lets ICE give up: with gatherOnce, the candidates inside the remote description are all
//   there is (when it carries any); with gatherContinually, remote candidates are accepted
//   for `remoteCandidateWait` after the remote description, or until the remote says it has
//   no more. Candidates that come later are still handed to the ICE agent.
struct PeerConnectionConfiguration {
  static constexpr std::chrono::milliseconds kDefaultJitterBufferLatency{50};

  owt::RtcConfiguration rtc;
  // How long received packets wait to be put in order (webrtcbin's own default is 200 ms):
  // the larger, the later the picture, the fewer frames a late packet spoils.
  std::chrono::milliseconds jitterBufferLatency = jitterBufferLatencySetting();
  AudioOutput audioOutput = audioOutputSetting();
  // A local description is handed over once gathering is complete, or after this long with
  // the candidates found so far (an unreachable TURN server would hold it up otherwise).
  std::chrono::milliseconds gatheringTimeout{5000};
  // See "Continual gathering" above.
  std::chrono::milliseconds remoteCandidateWait{5000};
  // GStreamer elements as gst-launch writes them, a factory name with properties if need be
  // ("pulsesink server=host"): the H.264 decoder (one element) and the sound output (one
  // element or a chain ending in a sink). An empty sound output is the one the media engine
  // chose at its start (see MediaEngine).
  std::string videoDecoder = "avdec_h264";
  std::string audioSink;

  // TZSDK_AUDIO_OUTPUT: "none" discards audio; anything else (default "auto") plays it.
  static AudioOutput audioOutputSetting();
  // TZSDK_JITTER_BUFFER_MS: whole milliseconds from 0 to 5000; the default otherwise.
  static std::chrono::milliseconds jitterBufferLatencySetting();
};

}  // namespace tzsdk::webrtc
