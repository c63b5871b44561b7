#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gst/gst.h>

#include "platform/base/Expected.h"
#include "platform/webrtc/RtcError.h"
#include "platform/webrtc/SdpSummary.h"
#include "platform/webrtc/SendingMedia.h"
#include "platform/webrtc/detail/GRef.h"
#include "platform/webrtc/detail/MediaFlow.h"

namespace tzsdk::webrtc::detail {

class FrameFeeder;

// Which m-lines of an offer the sending role fills, and with which payload type.
struct SendPlan {
  int videoMLine = -1;  // H.264
  int videoPayloadType = 0;
  int audioMLine = -1;  // Opus
  int audioPayloadType = 0;
  bool empty() const { return videoMLine < 0 && audioMLine < 0; }
};

// The m-lines of `offer` that `media` can fill: the first H.264 (packetization mode 1 when
// offered) and the first Opus format of m-lines that accept media from us.
SendPlan planSending(const SdpSummary& offer, const SendingMedia& media);

// What the sending role sends, feeding webrtcbin's sink pads:
//   video: appsrc (NV12 frames of the track) ! x264enc (zero latency) ! rtph264pay
//   audio: audiotestsrc (a quiet tone) ! audioconvert ! audioresample ! opusenc ! rtpopuspay
// Media thread only.
class SendPath {
 public:
  static std::vector<std::string> requiredElements();

  // Before the remote offer is set: transceivers (send only) that webrtcbin gives the
  // offer's m-lines to, with the payload types the offer chose.
  static void addTransceivers(GstElement* webrtcbin, const SendPlan& plan);

  // After the remote offer is set: builds the chains, links them to the m-lines' sink pads
  // and starts them; the track's frames flow from then on.
  static Expected<std::unique_ptr<SendPath>, RtcError> start(GstBin* pipeline,
                                                             GstElement* webrtcbin,
                                                             const SendPlan& plan,
                                                             const SendingMedia& media,
                                                             std::shared_ptr<MediaFlow> flow);

  // Stops taking frames from the track.
  ~SendPath();
  SendPath(const SendPath&) = delete;
  SendPath& operator=(const SendPath&) = delete;

  // Asks the encoder for a key frame now (the receiver can start decoding at once).
  void requestKeyFrame();

 private:
  SendPath() = default;

  std::shared_ptr<owt::VideoTrack> track_;
  std::shared_ptr<FrameFeeder> feeder_;
  GRef<GstElement> encoder_;
};

}  // namespace tzsdk::webrtc::detail
