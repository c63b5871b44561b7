/*
 * Builds the receiving side of a pipeline. For each source pad it is given, attach reads the pad's
 * RTP caps and links a decoding chain into the bin. H264 video ends in an appsink whose callback
 * turns samples into frames for the remote video track. Opus, PCMU and PCMA audio end in a sound
 * output chosen from the configuration, and streams nothing decodes go to a fakesink. Both chains
 * drop media until the flow's peerVerified flag is set, count what passes in the shared MediaFlow,
 * and send problems through report_, where true marks a warning.
 */
#include "platform/webrtc/detail/ReceivePath.h"

#include <gst/app/gstappsink.h>

#include "platform/webrtc/MediaEngine.h"
#include "platform/webrtc/detail/DecodedFrame.h"
#include "platform/webrtc/detail/GRef.h"
#include "platform/webrtc/detail/GstElements.h"
#include "platform/webrtc/detail/Handed.h"

namespace tzsdk::webrtc::detail {
namespace {

// What the video sink's callbacks reach.
struct VideoDelivery {
  // What the appsink callback reaches; it is handed to the sink as callback data when the video
  // chain is built.
  std::shared_ptr<RemoteVideoTrack> track;
  std::shared_ptr<MediaFlow> flow;
};

GstFlowReturn onNewSample(GstAppSink* sink, gpointer data) {
  const auto delivery = Handed<VideoDelivery>::copy(data);
  // The sample is pulled and released before the verification check, so unverified video is thrown
  // away rather than left waiting in the sink.
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_OK;
  const auto owned = GRef<GstSample>::adopt(sample);
  if (!delivery.flow->peerVerified.load()) return GST_FLOW_OK;
  if (const auto frame = frameFromSample(sample)) {
    delivery.flow->videoFramesDecoded.fetch_add(1);
    delivery.track->deliver(frame);
  }
  return GST_FLOW_OK;
}

using SharedFlow = std::shared_ptr<MediaFlow>;

// Buffer probe on the audio output's sink pad: before the peer is verified each buffer is dropped,
// so nothing reaches the output; after that each one is counted.
GstPadProbeReturn countAudio(GstPad*, GstPadProbeInfo*, gpointer data) {
  const auto shared = Handed<SharedFlow>::copy(data);
  MediaFlow& flow = *shared;
  if (!flow.peerVerified.load()) return GST_PAD_PROBE_DROP;
  flow.audioBuffersDecoded.fetch_add(1);
  return GST_PAD_PROBE_OK;
}

GstElement* make(const char* factory) { return gst_element_factory_make(factory, nullptr); }

// One element from its gst-launch description; none when it cannot be made or describes a
// chain (gst-launch makes a pipeline of those).
GstElement* described(const std::string& description) {
  GError* error = nullptr;
  GstElement* element = gst_parse_launch(description.c_str(), &error);
  const GErrorPtr owned(error);
  if (element && (owned || GST_IS_PIPELINE(element))) {
    // ref_sink followed by unref releases the element whether or not its reference is still
    // floating.
    gst_object_unref(gst_object_ref_sink(element));
    return nullptr;
  }
  return element;
}

// The factory name a description starts with.
std::string factoryOf(const std::string& description) {
  const auto start = description.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  // For "  avdec_h264 max-threads=2", start is 2 and the next space is at 12, so the result is the
  // 10 characters "avdec_h264"; with no later space, npos minus start runs to the end, and a blank
  // description gives "".
  return description.substr(start, description.find(' ', start) - start);
}

// autoaudiosink settles for a fake sink when no real one opens.
bool onlyDiscards(GstElement* sink) {
  // A sink that is not a bin is taken as it stands; for a bin, true when any nested child is a
  // fakesink whose parent's factory name starts with "auto".
  if (!GST_IS_BIN(sink)) return false;
  bool discards = false;
  GstIterator* children = gst_bin_iterate_recurse(GST_BIN(sink));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(children, &item) == GST_ITERATOR_OK) {
    auto* child = static_cast<GstElement*>(g_value_get_object(&item));
    GstElementFactory* factory = gst_element_get_factory(child);
    GstObject* parent = GST_OBJECT_PARENT(child);
    GstElementFactory* parentFactory =
        parent && GST_IS_ELEMENT(parent) ? gst_element_get_factory(GST_ELEMENT(parent)) : nullptr;
    if (factory && g_strcmp0(GST_OBJECT_NAME(factory), "fakesink") == 0 && parentFactory &&
        g_str_has_prefix(GST_OBJECT_NAME(parentFactory), "auto")) {
      discards = true;
    }
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(children);
  return discards;
}

GstElement* discardingSink() {
  GstElement* sink = make("fakesink");
  // With sync and async off, the sink neither paces buffers to the clock nor holds up the
  // pipeline's state change waiting to preroll.
  g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
  return sink;
}

}  // namespace

ReceivePath::ReceivePath(const PeerConnectionConfiguration& configuration,
                         std::shared_ptr<RemoteVideoTrack> track, std::shared_ptr<MediaFlow> flow,
                         Report report)
    : videoDecoder_(configuration.videoDecoder),
      audioSink_(configuration.audioSink),
      audioOutput_(configuration.audioOutput),
      track_(std::move(track)),
      flow_(std::move(flow)),
      report_(std::move(report)) {}

std::vector<std::string> ReceivePath::requiredElements() const {
  return requiredElements(videoDecoder_);
}

std::vector<std::string> ReceivePath::requiredElements(const std::string& videoDecoder) {
  // The configured decoder contributes only its first word; fakesink is listed because unmatched
  // streams and a missing sound output fall back to it.
  return {"webrtcbin",    "nicesrc",       "nicesink",     "dtlssrtpenc",
          "dtlssrtpdec",  "rtph264depay",  "h264parse",    factoryOf(videoDecoder),
          "videoconvert", "appsink",       "rtpopusdepay", "opusdec",
          "rtppcmudepay", "mulawdec",      "rtppcmadepay", "alawdec",
          "audioconvert", "audioresample", "fakesink"};
}

void ReceivePath::attach(GstBin* bin, GstPad* pad) const {
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  auto caps = GRef<GstCaps>::adopt(gst_pad_get_current_caps(pad));
  if (!caps) caps = GRef<GstCaps>::adopt(gst_pad_query_caps(pad, nullptr));  // before data flows
  // Only the first caps structure is read; empty or ANY caps leave media and encoding null, which
  // sends the stream to the discarding sink.
  const GstStructure* structure =
      caps && !gst_caps_is_empty(caps.get()) && !gst_caps_is_any(caps.get())
          ? gst_caps_get_structure(caps.get(), 0)
          : nullptr;
  const char* media = structure ? gst_structure_get_string(structure, "media") : nullptr;
  const char* encoding = structure ? gst_structure_get_string(structure, "encoding-name") : nullptr;
  const std::string encodingName = encoding ? encoding : "";

  // Video other than H264, and audio of an encoding audioChain does not list, get no chain.
  GstElement* head = nullptr;
  if (g_strcmp0(media, "video") == 0 && encodingName == "H264") {
    head = videoChain(bin);
  } else if (g_strcmp0(media, "audio") == 0) {
    head = audioChain(bin, encodingName);
  }
  if (!head) {
    // Nothing decodes it: drain it, so the stream does not stop the others.
    head = discardingSink();
    addLinked(bin, {head});
  }
  const auto sinkPad = GRef<GstPad>::adopt(gst_element_get_static_pad(head, "sink"));
  if (gst_pad_link(pad, sinkPad.get()) != GST_PAD_LINK_OK) {
    report_({RtcError::Kind::mediaFailure,
             "the received " + std::string(media ? media : "") + " stream could not be linked"},
            false);
  }
}

GstElement* ReceivePath::videoChain(GstBin* bin) const {
  GstElement* depay = make("rtph264depay");
  GstElement* parse = make("h264parse");
  GstElement* decoder = described(videoDecoder_);
  GstElement* convert = make("videoconvert");
  GstElement* sink = make("appsink");
  // All five elements are made before any is added, so a missing one leaves the bin untouched; the
  // name reported is the decoder description when it failed, otherwise rtph264depay.
  if (!depay || !parse || !decoder || !convert || !sink) {
    for (GstElement* e : {depay, parse, decoder, convert, sink}) {
      if (e) gst_object_unref(gst_object_ref_sink(e));
    }
    report_(missingElementError(!decoder ? videoDecoder_ : "rtph264depay"), false);
    return nullptr;
  }
  // Decoding starts at a key frame, and a lost packet asks the sender for one.
  setIfPresent(depay, "wait-for-keyframe", true);
  setIfPresent(depay, "request-keyframe", true);
  // The appsink takes only NV12 or I420, keeps no last sample and holds at most one buffer,
  // dropping older ones, so a slow consumer gets the latest frame; sync paces delivery to the
  // pipeline clock.
  const auto caps =
      GRef<GstCaps>::adopt(gst_caps_from_string("video/x-raw, format=(string){ NV12, I420 }"));
  g_object_set(sink, "caps", caps.get(), "sync", TRUE, "enable-last-sample", FALSE, "max-buffers",
               1, "drop", TRUE, nullptr);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = &onNewSample;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks,
                             Handed<VideoDelivery>::make({track_, flow_}),
                             &Handed<VideoDelivery>::destroy);
  if (!addLinked(bin, {depay, parse, decoder, convert, sink})) {
    report_({RtcError::Kind::mediaFailure, "the video decoding elements do not link"}, false);
    return nullptr;
  }
  // The depayloader heads the chain; attach links the received pad to its sink pad.
  return depay;
}

GstElement* ReceivePath::audioChain(GstBin* bin, const std::string& encodingName) const {
  const char* depayName = nullptr;
  const char* decoderName = nullptr;
  // The RTP encoding name picks the depayloader and decoder; any other name returns null, and
  // attach drains the stream instead.
  if (encodingName == "OPUS") {
    depayName = "rtpopusdepay";
    decoderName = "opusdec";
  } else if (encodingName == "PCMU") {
    depayName = "rtppcmudepay";
    decoderName = "mulawdec";
  } else if (encodingName == "PCMA") {
    depayName = "rtppcmadepay";
    decoderName = "alawdec";
  } else {
    return nullptr;
  }
  GstElement* depay = make(depayName);
  GstElement* decoder = make(decoderName);
  GstElement* convert = make("audioconvert");
  GstElement* resample = make("audioresample");
  if (!depay || !decoder || !convert || !resample) {
    for (GstElement* e : {depay, decoder, convert, resample}) {
      if (e) gst_object_unref(gst_object_ref_sink(e));
    }
    report_(missingElementError(!depay     ? depayName
                                : !decoder ? decoderName
                                           : "audioconvert"),
            false);
    return nullptr;
  }
  const auto sink = GRef<GstElement>::adopt(audioOutput());
  const auto sinkPad = GRef<GstPad>::adopt(gst_element_get_static_pad(sink.get(), "sink"));
  // The counting probe sits on the output's sink pad, so the gate in countAudio applies whichever
  // sink was chosen, discarding ones included.
  gst_pad_add_probe(sinkPad.get(), GST_PAD_PROBE_TYPE_BUFFER, &countAudio,
                    Handed<SharedFlow>::make(flow_), &Handed<SharedFlow>::destroy);
  if (!addLinked(bin, {depay, decoder, convert, resample, sink.get()})) {
    report_({RtcError::Kind::mediaFailure, "the audio decoding elements do not link"}, false);
    return nullptr;
  }
  return depay;
}

// A configured output of none discards without a report; an empty audioSink uses the engine's
// reported sound output by factory name; otherwise the description is built as a bin with ghost
// pads. Every discarding outcome sets audioDiscarded in the flow, and each one after the first
// also reports a warning.
GstElement* ReceivePath::audioOutput() const {
  const auto discard = [this] {
    flow_->audioDiscarded.store(true);
    return discardingSink();
  };
  if (audioOutput_ == AudioOutput::none) return discard();
  if (audioSink_.empty()) {
    const auto chosen = MediaEngine::status().soundOutput;
    GstElement* sink = chosen.empty() ? nullptr : make(chosen.c_str());
    if (sink) return sink;
    report_({RtcError::Kind::audioOutputUnavailable,
             "no sound output could be opened; received audio is discarded"},
            true);
    return discard();
  }
  // A bin around the description, so that a chain ("identity ! fakesink") serves as well.
  GError* error = nullptr;
  auto sink =
      GRef<GstElement>::adopt(gst_parse_bin_from_description(audioSink_.c_str(), TRUE, &error));
  const GErrorPtr ownedError(error);
  // A description that parsed with an error is not used, even if an element came back.
  if (ownedError) sink.reset();
  if (!sink) {
    report_({RtcError::Kind::audioOutputUnavailable,
             "the sound output \"" + audioSink_ + "\" cannot be made; received audio is discarded"},
            true);
    return discard();
  }
  // Bringing the sink to READY tests whether it can open, so a failure shows here rather than
  // during playback; a bin whose auto sink settled for fakesink is treated the same, and either
  // one is returned to NULL first.
  if (gst_element_set_state(sink.get(), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE ||
      onlyDiscards(sink.get())) {
    gst_element_set_state(sink.get(), GST_STATE_NULL);
    report_({RtcError::Kind::audioOutputUnavailable,
             "no sound output could be opened (" + audioSink_ + "); received audio is discarded"},
            true);
    return discard();
  }
  // The caller receives the reference that the GRef held.
  return sink.release();
}

}  // namespace tzsdk::webrtc::detail
