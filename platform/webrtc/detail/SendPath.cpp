/*
 * Sets up sending toward webrtcbin. planSending reads an offer summary and picks the first usable
 * video m-line carrying H.264 and the first usable audio m-line carrying Opus. addTransceivers
 * turns that plan into sendonly transceivers. start builds a generated-tone Opus chain and an
 * appsrc-to-H.264 chain, links each to webrtcbin's request pad for its m-line, and attaches a
 * FrameFeeder to the local track so its frames reach the appsrc. The destructor detaches the
 * feeder, and requestKeyFrame asks the encoder for a key frame.
 */
#include "platform/webrtc/detail/SendPath.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <mutex>

#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include "platform/owt/VideoRenderer.h"
#include "platform/video/PixelBuffer.h"
#include "platform/webrtc/detail/GstElements.h"
#include "platform/webrtc/detail/Handed.h"

namespace tzsdk::webrtc::detail {
namespace {

constexpr int kTuneZeroLatency = 0x4;
constexpr int kSpeedPresetUltrafast = 1;
constexpr int kLeakyDropOldest = 2;
constexpr int kAggregateZeroLatency = 1;

// Case-insensitive match, so an offer's "h264" equals "H264".
bool named(const SdpCodec& codec, std::string_view name) {
  return codec.encodingName.size() == name.size() &&
         std::equal(name.begin(), name.end(), codec.encodingName.begin(), [](char a, char b) {
           return std::toupper(static_cast<unsigned char>(a)) ==
                  std::toupper(static_cast<unsigned char>(b));
         });
}

// An m-line can be sent on only when it is not rejected and its direction lets the remote receive;
// a missing direction counts as sendrecv.
bool acceptsFromUs(const SdpMedia& media) {
  return !media.rejected() && (media.direction.empty() || media.direction == "recvonly" ||
                               media.direction == "sendrecv");
}

std::string rtpCaps(std::string_view media, std::string_view encoding, int clockRate,
                    int payloadType) {
  return "application/x-rtp, media=(string)" + std::string(media) + ", encoding-name=(string)" +
         std::string(encoding) + ", clock-rate=(int)" + std::to_string(clockRate) +
         ", payload=(int)" + std::to_string(payloadType);
}

GRef<GstPad> sinkPadFor(GstElement* webrtcbin, int mline) {
  const std::string name = "sink_" + std::to_string(mline);
  return GRef<GstPad>::adopt(gst_element_request_pad_simple(webrtcbin, name.c_str()));
}

}  // namespace

// A renderer of the sending role's track: every frame goes into the encoder's appsrc as it
// is, its planes described by a video meta (no copy when they lie in one block, as the
// pixel buffers the library makes do).
class FrameFeeder final : public owt::VideoRenderer {
  using SharedPixels = std::shared_ptr<const video::PixelBuffer>;

 public:
  FrameFeeder(GRef<GstElement> appsrc, std::shared_ptr<MediaFlow> flow)
      : appsrc_(std::move(appsrc)), flow_(std::move(flow)) {}

  void setSize(ui::Size) override {}  // the caps follow each frame's own size

  void renderFrame(std::shared_ptr<const owt::VideoFrame> frame) override {
    // Only frames backed by a PixelVideoFrameBuffer with pixels are sent; all other frames are
    // dropped silently.
    const auto buffer =
        frame ? std::dynamic_pointer_cast<const owt::PixelVideoFrameBuffer>(frame->buffer())
              : nullptr;
    if (!buffer || !buffer->pixelBuffer()) return;
    std::shared_ptr<const video::PixelBuffer> pixels = buffer->pixelBuffer();
    GstBuffer* out = wrap(pixels);
    if (!out) return;
    {
      std::lock_guard lock(mutex_);
      // Caps are set only when the size changes, including on the first frame, since width_ and
      // height_ start at 0. The framerate of 0/1 marks it as variable.
      if (pixels->width() != width_ || pixels->height() != height_) {
        width_ = pixels->width();
        height_ = pixels->height();
        const auto caps = GRef<GstCaps>::adopt(gst_caps_new_simple(
            "video/x-raw", "format", G_TYPE_STRING, "NV12", "width", G_TYPE_INT, width_, "height",
            G_TYPE_INT, height_, "framerate", GST_TYPE_FRACTION, 0, 1, nullptr));
        gst_app_src_set_caps(GST_APP_SRC(appsrc_.get()), caps.get());
      }
    }
    // gst_app_src_push_buffer takes ownership of out whatever the result, so nothing frees it
    // here.
    if (gst_app_src_push_buffer(GST_APP_SRC(appsrc_.get()), out) == GST_FLOW_OK) {
      // Only frames the appsrc accepted are counted.
      flow_->videoFramesSent.fetch_add(1);
    }
  }

 private:
  static GstBuffer* wrap(const std::shared_ptr<const video::PixelBuffer>& pixels) {
    const video::ConstPlane luma = pixels->plane(0);
    const video::ConstPlane chroma = pixels->plane(1);
    const std::size_t lumaBytes = static_cast<std::size_t>(luma.bytesPerRow) * luma.height;
    // The last chroma row counts only 2 × width bytes, not its full stride. For 1280×720 with
    // 1280-byte strides, luma is 921600 bytes and chroma is 1280 × 359 + 2 × 640 = 460800.
    const std::size_t chromaBytes =
        static_cast<std::size_t>(chroma.bytesPerRow) * (chroma.height - 1) + 2 * chroma.width;
    GstBuffer* out = nullptr;
    gsize offsets[2] = {0, 0};
    gint strides[2] = {luma.bytesPerRow, chroma.bytesPerRow};
    // When chroma lies after luma in memory, one buffer spans from the luma start to the end of
    // the chroma without a copy. The pixels object is passed as user data with a destroy callback,
    // which GStreamer calls when the memory is freed.
    if (chroma.data >= luma.data + lumaBytes) {
      offsets[1] = static_cast<gsize>(chroma.data - luma.data);
      const gsize size = offsets[1] + chromaBytes;
      out = gst_buffer_new_wrapped_full(
          GST_MEMORY_FLAG_READONLY, const_cast<std::uint8_t*>(luma.data), size, 0, size,
          Handed<SharedPixels>::make(pixels), &Handed<SharedPixels>::destroy);
    } else {
      // Otherwise both planes are copied into a new buffer, chroma directly after luma, and the
      // source strides are kept.
      offsets[1] = lumaBytes;
      out = gst_buffer_new_allocate(nullptr, lumaBytes + chromaBytes, nullptr);
      gst_buffer_fill(out, 0, luma.data, lumaBytes);
      gst_buffer_fill(out, lumaBytes, chroma.data, chromaBytes);
    }
    // The meta gives downstream the plane offsets and strides, so padded rows and a gap between
    // the planes are handled.
    gst_buffer_add_video_meta_full(out, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_NV12,
                                   pixels->width(), pixels->height(), 2, offsets, strides);
    return out;
  }

  const GRef<GstElement> appsrc_;
  const std::shared_ptr<MediaFlow> flow_;
  std::mutex mutex_;
  int width_ = 0;
  int height_ = 0;
};

SendPlan planSending(const SdpSummary& offer, const SendingMedia& media) {
  SendPlan plan;
  for (std::size_t i = 0; i < offer.media.size(); ++i) {
    const SdpMedia& m = offer.media[i];
    if (!acceptsFromUs(m)) continue;
    // Only the first usable m-line of each kind is taken. A video m-line without H.264 is skipped,
    // and a later one may be chosen.
    if (m.kind == "video" && media.video && plan.videoMLine < 0) {
      const SdpCodec* chosen = nullptr;
      for (const auto& codec : m.codecs) {
        if (!named(codec, "H264")) continue;
        // Prefers the first H.264 entry with packetization-mode=1, otherwise the first H.264
        // entry: with 102 (mode 0) then 106 (mode 1), 106 is chosen.
        if (!chosen || (codec.fmtp.find("packetization-mode=1") != std::string::npos &&
                        chosen->fmtp.find("packetization-mode=1") == std::string::npos)) {
          chosen = &codec;
        }
      }
      if (chosen) {
        plan.videoMLine = static_cast<int>(i);
        plan.videoPayloadType = chosen->payloadType;
      }
    } else if (m.kind == "audio" && media.audio && plan.audioMLine < 0) {
      const auto opus = std::find_if(m.codecs.begin(), m.codecs.end(),
                                     [](const SdpCodec& c) { return named(c, "OPUS"); });
      if (opus != m.codecs.end()) {
        plan.audioMLine = static_cast<int>(i);
        plan.audioPayloadType = opus->payloadType;
      }
    }
  }
  return plan;
}

std::vector<std::string> SendPath::requiredElements() {
  return {"appsrc",       "x264enc",       "rtph264pay", "audiotestsrc",
          "audioconvert", "audioresample", "opusenc",    "rtpopuspay"};
}

void SendPath::addTransceivers(GstElement* webrtcbin, const SendPlan& plan) {
  const auto add = [&](const std::string& capsText) {
    const auto caps = GRef<GstCaps>::adopt(gst_caps_from_string(capsText.c_str()));
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_signal_emit_by_name(webrtcbin, "add-transceiver",
                          GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, caps.get(), &transceiver);
    // The signal hands back a transceiver reference, which GRef adopts and releases at once.
    GRef<GstWebRTCRTPTransceiver>::adopt(transceiver);
  };
  // Audio is added before video, whatever the order of their m-line indices.
  if (plan.audioMLine >= 0) add(rtpCaps("audio", "OPUS", 48000, plan.audioPayloadType));
  if (plan.videoMLine >= 0) add(rtpCaps("video", "H264", 90000, plan.videoPayloadType));
}

Expected<std::unique_ptr<SendPath>, RtcError> SendPath::start(GstBin* pipeline,
                                                              GstElement* webrtcbin,
                                                              const SendPlan& plan,
                                                              const SendingMedia& media,
                                                              std::shared_ptr<MediaFlow> flow) {
  std::unique_ptr<SendPath> path(new SendPath());
  const auto fail = [](std::string what) {
    return unexpected(RtcError{RtcError::Kind::mediaFailure, std::move(what)});
  };

  // The audio sent is a generated 440 Hz tone at low volume, not captured sound.
  if (plan.audioMLine >= 0) {
    GstElement* source = gst_element_factory_make("audiotestsrc", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* encoder = gst_element_factory_make("opusenc", nullptr);
    GstElement* payloader = gst_element_factory_make("rtpopuspay", nullptr);
    g_object_set(source, "is-live", TRUE, "freq", 440.0, "volume", 0.05, "samplesperbuffer", 960,
                 nullptr);
    g_object_set(payloader, "pt", plan.audioPayloadType, nullptr);
    const auto pad = sinkPadFor(webrtcbin, plan.audioMLine);
    // On a failed pad request or link, start returns mediaFailure, and the partly built path is
    // destroyed.
    if (!pad || !addLinked(pipeline, {source, convert, resample, encoder, payloader}, pad.get())) {
      return fail("the audio sending elements do not link to the offer's m-line " +
                  std::to_string(plan.audioMLine));
    }
  }

  if (plan.videoMLine >= 0) {
    GstElement* source = gst_element_factory_make("appsrc", nullptr);
    GstElement* encoder = gst_element_factory_make("x264enc", nullptr);
    GstElement* profile = gst_element_factory_make("capsfilter", nullptr);
    GstElement* payloader = gst_element_factory_make("rtph264pay", nullptr);
    // The appsrc stamps its own timestamps, and with block FALSE a push never waits on a full
    // queue; the queue limits below go through setIfPresent.
    g_object_set(source, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, "block",
                 FALSE, nullptr);
    setIfPresent(source, "leaky-type", kLeakyDropOldest);
    setIfPresent(source, "max-buffers", 2);
    // Bitrate is at least 100 kbit/s and the key-frame interval at least 1; a videoBitrateKbps of
    // 0 becomes 100.
    g_object_set(encoder, "tune", kTuneZeroLatency, "speed-preset", kSpeedPresetUltrafast,
                 "bitrate", static_cast<guint>(std::max(100, media.videoBitrateKbps)),
                 "key-int-max", static_cast<guint>(std::max(1, media.keyFrameInterval)), nullptr);
    // The capsfilter asks the encoder for constrained-baseline output, whatever profile the offer
    // named.
    const auto baseline = GRef<GstCaps>::adopt(
        gst_caps_from_string("video/x-h264, profile=(string)constrained-baseline"));
    g_object_set(profile, "caps", baseline.get(), nullptr);
    // config-interval -1 has rtph264pay send SPS and PPS with every IDR frame.
    g_object_set(payloader, "pt", plan.videoPayloadType, "config-interval", -1, nullptr);
    setIfPresent(payloader, "aggregate-mode", kAggregateZeroLatency);
    // The extra encoder reference lets requestKeyFrame reach the encoder after the pipeline has
    // taken the element.
    path->encoder_ = GRef<GstElement>::retain(encoder);
    const auto pad = sinkPadFor(webrtcbin, plan.videoMLine);
    if (!pad || !addLinked(pipeline, {source, encoder, profile, payloader}, pad.get())) {
      return fail("the video sending elements do not link to the offer's m-line " +
                  std::to_string(plan.videoMLine));
    }
    // track_ and feeder_ are set only after linking succeeds, so on failure the destructor has
    // nothing to detach.
    path->track_ = media.video;
    path->feeder_ =
        std::make_shared<FrameFeeder>(GRef<GstElement>::retain(source), std::move(flow));
    // From here on, each frame the track delivers is pushed into the appsrc on the delivering
    // thread.
    path->track_->addRenderer(path->feeder_);
  }
  return path;
}

SendPath::~SendPath() {
  // Once removeRenderer returns, the track no longer calls the feeder.
  if (track_ && feeder_) track_->removeRenderer(feeder_);
}

void SendPath::requestKeyFrame() {
  // Without a video chain there is no encoder, so nothing is sent.
  if (!encoder_) return;
  const auto pad = GRef<GstPad>::adopt(gst_element_get_static_pad(encoder_.get(), "src"));
  if (pad) {
    // The force-key-unit event goes upstream from the encoder's src pad into the encoder, with
    // all-headers TRUE and a count of 0.
    gst_pad_send_event(pad.get(),
                       gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
  }
}

}  // namespace tzsdk::webrtc::detail
