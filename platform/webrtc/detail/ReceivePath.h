#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gst/gst.h>

#include "platform/webrtc/PeerConnectionConfiguration.h"
#include "platform/webrtc/RtcError.h"
#include "platform/webrtc/detail/MediaFlow.h"
#include "platform/webrtc/detail/RemoteVideoTrack.h"

namespace tzsdk::webrtc::detail {

// Builds what follows a received stream, from webrtcbin's source pad on:
//   H.264:  rtph264depay ! h264parse ! <decoder> ! videoconvert ! appsink   -> the track
//   Opus:   rtpopusdepay ! opusdec   ! audioconvert ! audioresample ! <sound output>
//   PCMU/A: rtppcm?depay ! mulaw/alawdec ! ...
// videoconvert passes NV12 and I420 through untouched; it converts only what else a decoder
// may give. The sound output is the one the media engine chose at its start unless the
// configuration names one; a named one is brought to READY before it joins the pipeline: one
// that cannot open (no sound device) would otherwise hold the whole pipeline in PAUSED, video
// included. Without a sound output a discarding sink takes its place, with a warning.
// Immutable once made, so the streaming threads that call `attach` share it without locks.
class ReceivePath {
 public:
  // A problem to report (error, or warning when `warning`); called on a streaming thread.
  using Report = std::function<void(RtcError problem, bool warning)>;

  ReceivePath(const PeerConnectionConfiguration& configuration,
              std::shared_ptr<RemoteVideoTrack> track, std::shared_ptr<MediaFlow> flow,
              Report report);

  // Streaming thread (webrtcbin's "pad-added"): builds the chain for `pad` inside `bin`,
  // links it and brings it to the bin's state. Streams it cannot decode end in a fakesink.
  void attach(GstBin* bin, GstPad* pad) const;

  // The names of the elements a receiving connection may need, checked when it is made.
  std::vector<std::string> requiredElements() const;
  // The same for the video decoder `videoDecoder` (a gst-launch description).
  static std::vector<std::string> requiredElements(const std::string& videoDecoder);

 private:
  GstElement* videoChain(GstBin* bin) const;
  GstElement* audioChain(GstBin* bin, const std::string& encodingName) const;
  GstElement* audioOutput() const;

  const std::string videoDecoder_;
  const std::string audioSink_;
  const AudioOutput audioOutput_;
  const std::shared_ptr<RemoteVideoTrack> track_;
  const std::shared_ptr<MediaFlow> flow_;
  const Report report_;
};

}  // namespace tzsdk::webrtc::detail
