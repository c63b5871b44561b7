// WebRTC media on loopback, the peer connection layer beside the engine alone:
// - time from creating the offer to the first decoded frame at the renderer, against the same
//   exchange made with two bare webrtcbin pipelines (same codecs, latency and ICE settings);
// - a 1080 × 3840 H.264 stream (a 1080 × 1920 picture over its mask) at 25 fps: processor time
//   per frame from RTP packets to the presented image, against RTP packets decoded by
//   avdec_h264 into a fakesink; and frames per second when fed as fast as they decode (run
//   under `taskset -c 0,1` for the figure on two cores).
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include "platform/dispatch/MainQueue.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/RenderView.h"
#include "platform/owt/simulated/SimulatedFigure.h"
#include "platform/owt/simulated/SimulatedVideoSource.h"
#include "platform/owt/simulated/SimulatedVideoTrack.h"
#include "platform/webrtc/PeerConnection.h"
#include "platform/webrtc/detail/ReceivePath.h"
#include "platform/webrtc/detail/RtpCodecs.h"
#include "src/render/OrvOwtRender.h"
#include "support/BenchSupport.h"

namespace {

using namespace tzsdk;
using Clock = std::chrono::steady_clock;

// Upper limit for the waits on completions, ICE gathering, the first frame and the first frame at
// the bare receiver, so a stalled exchange ends instead of hanging the benchmark; awaitResult and
// the first-frame waits turn a timeout into an empty result.
constexpr auto kBound = std::chrono::seconds(20);

using bench::FrameSignal;
using bench::processCpuSeconds;

// ---------------------------------------------------------------------------------------------
// Offer to first frame.

constexpr int kSmallWidth = 180;
// The bare sender encodes 2 × this height, so both exchanges carry 180 × 640 frames.
constexpr int kSmallHeight = 320;  // picture; frames 180 × 640

// The layer's offer and, through receiveCodecs, the bare receiver's transceivers are both built
// from these options. Audio offers opus and then pcmu, and video offers H.264 only, so both
// exchanges negotiate the same codecs.
owt::ConferenceSubscribeOptions subscription() {
  owt::ConferenceAudioSubscriptionConstraints audio;
  audio.codecs = {{owt::AudioCodec::opus, 0, 0}, {owt::AudioCodec::pcmu, 0, 0}};
  owt::ConferenceVideoSubscriptionConstraints video;
  video.codecs = {{owt::VideoCodec::h264, ""}};
  return owt::ConferenceSubscribeOptions(audio, video);
}

// Both layer peers use this: one bundled transport, gathering that continues after the first
// candidates, and no audio output, so audio is negotiated but not played.
webrtc::PeerConnectionConfiguration configuration() {
  webrtc::PeerConnectionConfiguration c;
  c.rtc.setBundlePolicy(owt::BundlePolicy::maxBundle);
  c.rtc.setContinualGatheringPolicy(owt::ContinualGatheringPolicy::gatherContinually);
  c.audioOutput = webrtc::AudioOutput::none;
  return c;
}

// Turns a call that reports through a completion into a blocking call. start receives a callback
// that stores the result under the mutex and wakes the waiter, and the caller waits at most kBound
// for it.
template <typename T>
std::optional<T> awaitResult(
    const std::function<void(webrtc::PeerConnection::Completion<T>)>& start) {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<Expected<T, webrtc::RtcError>> result;
  start([&](Expected<T, webrtc::RtcError> r) {
    std::lock_guard lock(mutex);
    result = std::move(r);
    done.notify_all();
  });
  std::unique_lock lock(mutex);
  done.wait_for(lock, kBound, [&] { return result.has_value(); });
  // An empty result means the bound ran out; a result holding an RtcError means the step failed.
  // Either way the exchange yields no time.
  if (!result || !*result) return std::nullopt;
  return std::move(**result);
}

// One exchange through the layer: seconds from createReceiveOffer to the renderer's first frame.
std::optional<double> layerOfferToFirstFrame() {
  using webrtc::PeerConnection;
  // The sender answers with this track, fed by a 180 × 320 simulated source.
  owt::SimulatedVideoSourceOptions options;
  options.width = kSmallWidth;
  options.height = kSmallHeight;
  const auto source = owt::SimulatedVideoSource::make(options);
  const auto track = std::make_shared<owt::SimulatedVideoTrack>("figure");
  source->attach(track);
  // Both peers live in this process and meet over loopback; if either cannot be made, the run has
  // no time.
  auto receiver = PeerConnection::make(configuration(), {});
  auto sender = PeerConnection::make(configuration(), {});
  if (!receiver || !sender) return std::nullopt;
  // The counting renderer is registered before the offer, so the first decoded frame cannot be
  // missed.
  const auto signal = std::make_shared<FrameSignal>();
  (*receiver)->remoteVideoTrack()->addRenderer(signal);

  // Timing starts before createReceiveOffer. The certificate and plugin loading were already paid
  // by the untimed run in offerToFirstFrame.
  const auto started = Clock::now();
  const auto offer =
      awaitResult<webrtc::LocalOffer>([&](PeerConnection::Completion<webrtc::LocalOffer> c) {
        (*receiver)->createReceiveOffer(subscription(), c);
      });
  if (!offer) return std::nullopt;
  const auto answer = awaitResult<webrtc::SessionDescription>(
      [&](PeerConnection::Completion<webrtc::SessionDescription> c) {
        (*sender)->answerOffer(offer->description, {track, true}, c);
      });
  if (!answer) return std::nullopt;
  // The exchange is complete only once the receiver has taken the answer; only then can media
  // flow.
  if (!awaitResult<PeerConnection::Done>([&](PeerConnection::Completion<PeerConnection::Done> c) {
        (*receiver)->setRemoteAnswer(*answer, c);
      })) {
    return std::nullopt;
  }
  // Waits for one frame at the counting renderer. The elapsed time is read straight after this and
  // before teardown, so closing the peers is not timed.
  const bool arrived = signal->waitFor(1, kBound);
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  (*receiver)->remoteVideoTrack()->removeRenderer(signal);
  (*sender)->close();
  (*receiver)->close();
  source->detach(track);
  return arrived ? std::optional<double>(seconds) : std::nullopt;
}

// The same exchange with webrtcbin alone, driven synchronously.
class BarePeer {
 public:
  // description must name its webrtcbin "webrtc"; gst_bin_get_by_name takes the reference that the
  // destructor drops. The parsed bin gets no ghost pads (FALSE), because every link stays inside
  // it.
  explicit BarePeer(const char* description) {
    pipeline_ = gst_pipeline_new(nullptr);
    gst_bin_add(GST_BIN(pipeline_), gst_parse_bin_from_description(description, FALSE, nullptr));
    webrtc_ = gst_bin_get_by_name(GST_BIN(pipeline_), "webrtc");
    GObject* ice = nullptr;
    // Walks from webrtcbin's ICE object to the agent beneath it and turns off UPnP there. Both
    // g_object_get calls return references, which are released right after.
    g_object_get(webrtc_, "ice-agent", &ice, nullptr);
    GObject* agent = nullptr;
    g_object_get(ice, "agent", &agent, nullptr);
    g_object_set(agent, "upnp", FALSE, nullptr);
    g_object_unref(agent);
    g_object_unref(ice);
    // Every change of gathering state updates complete_, which createAndSetLocal waits on.
    g_signal_connect(webrtc_, "notify::ice-gathering-state", G_CALLBACK(&BarePeer::onGathering),
                     this);
  }
  // The pipeline is set to NULL before the references are dropped, so its streaming threads stop
  // first.
  ~BarePeer() {
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(webrtc_);
    gst_object_unref(pipeline_);
  }

  GstElement* webrtc() const { return webrtc_; }
  GstElement* pipeline() const { return pipeline_; }
  void play() { gst_element_set_state(pipeline_, GST_STATE_PLAYING); }

  // create is "create-offer" or "create-answer" and field is the reply key holding the result
  // ("offer" or "answer"). Each promise is waited on, so the description is set before the method
  // goes on. It then waits for ICE gathering to complete and reads the local description back, so
  // the returned SDP carries every gathered candidate and the peers need no trickle exchange.
  std::string createAndSetLocal(const char* create, const char* field, GstWebRTCSDPType type) {
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(webrtc_, create, nullptr, promise);
    gst_promise_wait(promise);
    GstWebRTCSessionDescription* description = nullptr;
    gst_structure_get(gst_promise_get_reply(promise), field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION,
                      &description, nullptr);
    gst_promise_unref(promise);
    promise = gst_promise_new();
    g_signal_emit_by_name(webrtc_, "set-local-description", description, promise);
    gst_promise_wait(promise);
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(description);
    {
      std::unique_lock lock(mutex_);
      // If gathering has not completed within kBound, the SDP is read anyway with whatever
      // candidates it has so far.
      gathered_.wait_for(lock, kBound, [&] { return complete_; });
    }
    // g_object_get hands back a copy of the boxed description, which is freed once its SDP text
    // has been taken.
    g_object_get(webrtc_, "local-description", &description, nullptr);
    gchar* text = gst_sdp_message_as_text(description->sdp);
    std::string sdp = text;
    g_free(text);
    gst_webrtc_session_description_free(description);
    (void)type;
    return sdp;
  }

  // Parses the other peer's SDP text and applies it as the remote description. The new session
  // description takes the parsed message and frees it together with itself. Waiting on the promise
  // makes sure the description has been applied before the caller goes on.
  void setRemote(const std::string& sdp, GstWebRTCSDPType type) {
    GstSDPMessage* message = nullptr;
    gst_sdp_message_new_from_text(sdp.c_str(), &message);
    GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(type, message);
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(webrtc_, "set-remote-description", description, promise);
    gst_promise_wait(promise);
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(description);
  }

 private:
  // Runs on webrtcbin's thread. complete_ becomes true only in the COMPLETE state and false in
  // every other state.
  static void onGathering(GstElement* webrtc, GParamSpec*, BarePeer* self) {
    GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
    g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
    std::lock_guard lock(self->mutex_);
    self->complete_ = state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE;
    self->gathered_.notify_all();
  }

  GstElement* pipeline_ = nullptr;
  GstElement* webrtc_ = nullptr;
  std::mutex mutex_;
  std::condition_variable gathered_;
  bool complete_ = false;
};

// Shared between the video fakesink's streaming thread and bareOfferToFirstFrame's wait. first
// turns true at the first decoded video buffer.
struct BareReceiverState {
  std::mutex mutex;
  std::condition_variable arrived;
  bool first = false;
};

// Fires for every buffer the video fakesink takes. After the first call, later ones only set first
// again.
void onBareHandoff(GstElement*, GstBuffer*, GstPad*, BareReceiverState* state) {
  std::lock_guard lock(state->mutex);
  state->first = true;
  state->arrived.notify_all();
}

// Runs for each pad webrtcbin adds on the receiver. It reads the media kind from the pad's current
// caps and builds a bin for that kind. Video goes to a clock-synced fakesink whose handoffs are
// counted; audio is decoded and dropped without syncing. The bin gets ghost pads (TRUE) so its
// sink can be linked to webrtcbin's pad.
void onBarePad(GstElement* webrtc, GstPad* pad, BareReceiverState* state) {
  // Only source pads carry received media; any other pad is ignored.
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  GstCaps* caps = gst_pad_get_current_caps(pad);
  const std::string media = gst_structure_get_string(gst_caps_get_structure(caps, 0), "media");
  gst_caps_unref(caps);
  // gst_element_get_parent returns a reference, which is released at the end.
  GstElement* pipeline = GST_ELEMENT(gst_element_get_parent(webrtc));
  GstElement* bin = gst_parse_bin_from_description(
      media == "video" ? "rtph264depay ! h264parse ! avdec_h264 ! fakesink name=out sync=true "
                         "signal-handoffs=true"
                       : "rtpopusdepay ! opusdec ! fakesink sync=false",
      TRUE, nullptr);
  if (media == "video") {
    GstElement* out = gst_bin_get_by_name(GST_BIN(bin), "out");
    g_signal_connect(out, "handoff", G_CALLBACK(&onBareHandoff), state);
    gst_object_unref(out);
  }
  gst_bin_add(GST_BIN(pipeline), bin);
  // The bin is brought to the pipeline's running state before the pad is linked, so data from
  // webrtcbin finds it running.
  gst_element_sync_state_with_parent(bin);
  GstPad* sink = gst_element_get_static_pad(bin, "sink");
  gst_pad_link(pad, sink);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
}

// The bare counterpart of layerOfferToFirstFrame, timed over the same span. The sender bin links
// an H.264 constrained-baseline stream on payload 96 and an Opus stream on payload 111 into its
// webrtcbin. Both webrtcbins use max-bundle and a latency of 50.
std::optional<double> bareOfferToFirstFrame() {
  BarePeer receiver("webrtcbin name=webrtc bundle-policy=max-bundle latency=50");
  // width=180,height=640: the same frame size as the layer's simulated source.
  const std::string size =
      "width=" + std::to_string(kSmallWidth) + ",height=" + std::to_string(2 * kSmallHeight);
  const std::string sending =
      "webrtcbin name=webrtc bundle-policy=max-bundle latency=50 "
      "videotestsrc is-live=true pattern=ball ! video/x-raw,format=NV12,framerate=25/1," +
      size +
      " ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=50 bitrate=2000"
      " ! video/x-h264,profile=constrained-baseline ! rtph264pay pt=96 config-interval=-1 "
      "aggregate-mode=zero-latency"
      " ! application/x-rtp,media=video,encoding-name=H264,clock-rate=90000,payload=96 ! webrtc. "
      "audiotestsrc is-live=true ! audioconvert ! audioresample ! opusenc ! rtpopuspay pt=111"
      " ! application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,payload=111 ! webrtc.";
  BarePeer sender(sending.c_str());
  BareReceiverState state;
  // The pad handler is connected before the receiver plays, so no pad can appear unhandled.
  g_signal_connect(receiver.webrtc(), "pad-added", G_CALLBACK(&onBarePad), &state);
  receiver.play();

  const auto started = Clock::now();
  // Adds one receive-only transceiver per kind, audio first and then video, with caps built from
  // the same subscription as the layer's offer.
  webrtc::detail::ReceiveCodecs codecs = *webrtc::detail::receiveCodecs(subscription());
  for (const auto* kind : {&codecs.audio, &codecs.video}) {
    GstCaps* caps = gst_caps_from_string(webrtc::detail::capsText(*kind).c_str());
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_signal_emit_by_name(receiver.webrtc(), "add-transceiver",
                          GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps, &transceiver);
    gst_object_unref(transceiver);
    gst_caps_unref(caps);
  }
  const std::string offer =
      receiver.createAndSetLocal("create-offer", "offer", GST_WEBRTC_SDP_TYPE_OFFER);
  // The sender starts playing only after the receiver's offer is fully gathered, then takes the
  // offer and answers.
  sender.play();
  sender.setRemote(offer, GST_WEBRTC_SDP_TYPE_OFFER);
  const std::string answer =
      sender.createAndSetLocal("create-answer", "answer", GST_WEBRTC_SDP_TYPE_ANSWER);
  receiver.setRemote(answer, GST_WEBRTC_SDP_TYPE_ANSWER);
  std::unique_lock lock(state.mutex);
  // Waits under state.mutex until the first video handoff or kBound; the time is read after the
  // lock is released.
  const bool arrived = state.arrived.wait_for(lock, kBound, [&] { return state.first; });
  lock.unlock();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  return arrived ? std::optional<double>(seconds) : std::nullopt;
}

// Calls run once untimed, then times each iteration with the seconds run returns, reported as
// manual time. first_frame_ms is their mean: 15 runs adding up to 3.0 s report 200 ms. A run with
// no frame ends the benchmark with an error.
template <typename Run>
void offerToFirstFrame(benchmark::State& state, Run run) {
  if (!bench::mediaEngineReady() || !run()) {  // the certificate, the plugins and the first connection: not timed
    state.SkipWithError("no first frame");
    return;
  }
  double total = 0;
  for (auto _ : state) {
    const auto seconds = run();
    if (!seconds) {
      state.SkipWithError("no first frame");
      return;
    }
    total += *seconds;
    state.SetIterationTime(*seconds);
  }
  state.counters["first_frame_ms"] = 1000 * total / static_cast<double>(state.iterations());
}

void BM_LayerOfferToFirstFrame(benchmark::State& state) {
  offerToFirstFrame(state, layerOfferToFirstFrame);
}
void BM_BareOfferToFirstFrame(benchmark::State& state) {
  offerToFirstFrame(state, bareOfferToFirstFrame);
}
// Manual time, so each iteration counts only its exchange, without making or tearing down the
// peers.
BENCHMARK(BM_BareOfferToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_LayerOfferToFirstFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

// ---------------------------------------------------------------------------------------------
// A 1080 × 3840 stream.

constexpr int kWidth = 1080;
// Picture height. Frames are twice as tall, 1080 × 3840, as the caps below state.
constexpr int kPictureHeight = 1920;
constexpr int kFrames = 50;  // two seconds, one key frame at the start
constexpr int kFrameRate = 25;
// The caps of the recorded packets (payload 96, 90 kHz), used for the appsrc and for the
// capsfilter in front of the receive path.
const char* const kRtpCaps =
    "application/x-rtp, media=(string)video, encoding-name=(string)H264, clock-rate=(int)90000, "
    "payload=(int)96";

// RTP packets of the figure's frames, encoded once as the sending role encodes them.
struct RecordedStream {
  // Each inner vector holds the packets of one frame, ending with the packet that has the marker
  // bit. The struct holds one reference to each packet.
  std::vector<std::vector<GstBuffer*>> frames;  // packets per frame
  ~RecordedStream() {
    for (auto& packets : frames) {
      for (GstBuffer* packet : packets) gst_buffer_unref(packet);
    }
  }
};

// Encodes the figure once, on the first call, and keeps the packets for every later run.
// streamBench calls this before timing, so the encoding is never measured.
const RecordedStream& recordedStream() {
  static const RecordedStream* const stream = [] {
    auto* recorded = new RecordedStream();
    GstElement* pipeline = gst_parse_launch(
        "appsrc name=in format=time "
        "caps=\"video/x-raw,format=NV12,width=1080,height=3840,framerate=25/1\""
        " ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=50 bitrate=8000"
        " ! video/x-h264,profile=constrained-baseline ! rtph264pay pt=96 config-interval=-1 "
        "aggregate-mode=zero-latency"
        " ! appsink name=out sync=false",
        nullptr);
    GstElement* in = gst_bin_get_by_name(GST_BIN(pipeline), "in");
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // Pushes frames on its own thread while this thread pulls packets from the appsink, so the
    // pipeline drains as it fills. The EOS at the end makes the pull return null.
    std::thread feeder([in] {
      for (int i = 0; i < kFrames; ++i) {
        auto frame = video::PixelBuffer::makeNV12(kWidth, 2 * kPictureHeight);
        owt::SimulatedFigure::draw(*frame, i, true);
        const video::ConstPlane y = std::as_const(*frame).plane(0);
        const video::ConstPlane uv = std::as_const(*frame).plane(1);
        GstBuffer* buffer =
            gst_buffer_new_allocate(nullptr, kWidth * 2 * kPictureHeight * 3 / 2, nullptr);
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_WRITE);
        // Plane rows are copied one at a time into a tightly packed buffer. The buffer's row
        // stride is 1080, which the caps' default NV12 layout uses for this width.
        for (int r = 0; r < y.height; ++r)
          std::memcpy(map.data + r * kWidth, y.row(r).data(), kWidth);
        for (int r = 0; r < uv.height; ++r) {
          // The chroma rows start right after the luma plane, at byte 1080 × y.height.
          std::memcpy(map.data + kWidth * y.height + r * kWidth, uv.row(r).data(), kWidth);
        }
        gst_buffer_unmap(buffer, &map);
        // Frame i is presented at i/25 s, so frame 10 is at 0.4 s.
        GST_BUFFER_PTS(buffer) = i * GST_SECOND / kFrameRate;
        GST_BUFFER_DURATION(buffer) = GST_SECOND / kFrameRate;
        gst_app_src_push_buffer(GST_APP_SRC(in), buffer);
      }
      gst_app_src_end_of_stream(GST_APP_SRC(in));
    });
    // A frame's last packet carries the marker bit.
    recorded->frames.emplace_back();
    while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(out))) {
      GstBuffer* packet = gst_sample_get_buffer(sample);
      // A deep copy, so the kept packet owns its memory apart from the pipeline's buffers.
      recorded->frames.back().push_back(gst_buffer_copy_deep(packet));
      GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
      if (gst_rtp_buffer_map(packet, GST_MAP_READ, &rtp)) {
        // A marker closes the current frame and opens an empty one for the next packet.
        if (gst_rtp_buffer_get_marker(&rtp)) recorded->frames.emplace_back();
        gst_rtp_buffer_unmap(&rtp);
      }
      gst_sample_unref(sample);
    }
    // The last marker leaves an empty list behind, and it is dropped here.
    if (recorded->frames.back().empty()) recorded->frames.pop_back();
    feeder.join();
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(in);
    gst_object_unref(out);
    gst_object_unref(pipeline);
    return recorded;
  }();
  return *stream;
}

// Hands the recorded packets to an appsrc, loop after loop with continuing sequence numbers and
// timestamps: at 25 frames a second, or as fast as the pipeline takes them.
void feed(GstElement* appsrc, int frames, bool paced) {
  // Frame i replays recorded frame i % size, so 100 paced frames play the 50 recorded ones twice.
  // Paced frame i is sent at start + i × 40 ms: frame 25 goes at 1 s.
  const auto& stream = recordedStream();
  const auto start = Clock::now();
  guint16 sequence = 0;
  for (int i = 0; i < frames; ++i) {
    if (paced)
      std::this_thread::sleep_until(start + i * std::chrono::milliseconds(1000 / kFrameRate));
    for (GstBuffer* recorded : stream.frames[static_cast<std::size_t>(i) % stream.frames.size()]) {
      GstBuffer* packet = gst_buffer_copy_deep(recorded);
      GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
      gst_rtp_buffer_map(packet, GST_MAP_WRITE, &rtp);
      gst_rtp_buffer_set_seq(&rtp, sequence++);
      // 90000 / 25 = 3600 ticks per frame: frame 50 is stamped 180000. Each copy is stamped again,
      // so replays look like one continuous stream.
      gst_rtp_buffer_set_timestamp(&rtp, static_cast<guint32>(i) * (90000 / kFrameRate));
      gst_rtp_buffer_unmap(&rtp);
      // Times are cleared because GstBaseSrc's do-timestamp stamps only buffers that have none. In
      // live runs each packet then gets its arrival time.
      GST_BUFFER_PTS(packet) = GST_CLOCK_TIME_NONE;
      GST_BUFFER_DTS(packet) = GST_CLOCK_TIME_NONE;
      gst_app_src_push_buffer(GST_APP_SRC(appsrc), packet);
    }
  }
  gst_app_src_end_of_stream(GST_APP_SRC(appsrc));
}

GstElement* rtpSource(bool live) {
  GstElement* source = gst_element_factory_make("appsrc", "rtp");
  GstCaps* caps = gst_caps_from_string(kRtpCaps);
  // Paced runs are live and stamped on arrival. block with max-bytes of 4 << 20 (4,194,304 bytes)
  // makes pushes wait once the queue is full, instead of letting it grow; in unpaced runs this is
  // what sets the pace.
  g_object_set(source, "caps", caps, "format", GST_FORMAT_TIME, "is-live", live ? TRUE : FALSE,
               "do-timestamp", live ? TRUE : FALSE, "block", TRUE, "max-bytes",
               static_cast<guint64>(4 << 20), nullptr);
  gst_caps_unref(caps);
  return source;
}

// Frames through the layer's receive path to the stream renderer, drawn on this (the main)
// thread as they come. Returns frames decoded, frames presented, and process seconds used.
struct Run {
  // Frames counted at the counting renderer, or at the fakesink in decoderRun.
  std::size_t decoded = 0;
  std::size_t presented = 0;
  double cpuSeconds = 0;
  // Wall time from the start of feeding to the end of the wait loop; streamBench reports it as the
  // iteration time.
  double wallSeconds = 0;
};

// Feeds the recorded packets through a capsfilter into the layer's ReceivePath, attached to the
// filter's source pad. The counting renderer is always on the track; the stream renderer is added
// only when present is true, and this thread draws it.
Run layerRun(int frames, bool paced, bool present) {
  // 360 × 640 points at scale 3 give 1080 × 1920 pixels, the picture's size.
  const auto host = ui::View::make({0, 0, 360, 640});
  host->setContentScaleFactor(3);  // one pixel per picture pixel
  const auto render = std::make_shared<OrvOwtRender>(host, true);
  const auto signal = std::make_shared<FrameSignal>();
  const auto track = std::make_shared<webrtc::detail::RemoteVideoTrack>("bench");
  if (present) track->addRenderer(render);
  track->addRenderer(signal);
  const auto flow = std::make_shared<webrtc::detail::MediaFlow>();
  flow->peerVerified = true;
  webrtc::PeerConnectionConfiguration config;
  config.audioOutput = webrtc::AudioOutput::none;
  const webrtc::detail::ReceivePath path(config, track, flow, [](webrtc::RtcError, bool) {});

  GstElement* pipeline = gst_pipeline_new(nullptr);
  GstElement* source = rtpSource(paced);
  GstElement* filter = gst_element_factory_make("capsfilter", nullptr);  // caps known before data
  GstCaps* caps = gst_caps_from_string(kRtpCaps);
  g_object_set(filter, "caps", caps, nullptr);
  gst_caps_unref(caps);
  gst_bin_add_many(GST_BIN(pipeline), source, filter, nullptr);
  gst_element_link(source, filter);
  GstPad* pad = gst_element_get_static_pad(filter, "src");
  path.attach(GST_BIN(pipeline), pad);
  gst_object_unref(pad);
  // Every sink in the pipeline, the receive path's included, stops waiting on the clock.
  if (!paced) {
    // Unpaced frames are drawn as soon as they are decoded, not at their timestamps.
    GstIterator* sinks = gst_bin_iterate_sinks(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(sinks, &item) == GST_ITERATOR_OK) {
      g_object_set(g_value_get_object(&item), "sync", FALSE, nullptr);
      g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(sinks);
  }
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  // Main-queue work posted while the pipeline started runs here, before the timed span.
  dispatch::MainQueue::shared().runPending();

  const double cpuStart = processCpuSeconds();
  const auto wallStart = Clock::now();
  std::thread feeder([&] { feed(source, frames, paced); });
  std::shared_ptr<gpu::RenderView> view;
  Run run;
  // Ends once every frame has reached the counting renderer, or after 60 s.
  while (signal->frames() < static_cast<std::size_t>(frames) &&
         Clock::now() - wallStart < std::chrono::seconds(60)) {
    if (!present) {
      signal->waitFor(static_cast<std::size_t>(frames), std::chrono::milliseconds(100));
      continue;
    }
    // Wakes at the next decoded frame or after 100 ms. It draws only when the renderer has a frame
    // waiting, and presented follows the view's own count.
    signal->waitFor(run.presented + 1, std::chrono::milliseconds(100));
    dispatch::MainQueue::shared().runPending();  // the view's rebuild after the size report
    view = render->renderView();
    if (view && render->waitingFrameCount() > 0) {
      view->draw();
      run.presented = view->presentedFrameCount();
    }
  }
  run.wallSeconds = std::chrono::duration<double>(Clock::now() - wallStart).count();
  run.cpuSeconds = processCpuSeconds() - cpuStart;
  run.decoded = signal->frames();
  // Without presenting, presented equals decoded, so the fps counters stay comparable across runs.
  if (!present) run.presented = run.decoded;
  // The feeder is joined before the pipeline is set to NULL, so no push lands on a stopping
  // pipeline.
  feeder.join();
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return run;
}

// The reference run. The same source and feed go into depayloader, parser, avdec_h264 and a
// fakesink, and each fakesink handoff counts as one decoded frame. The sink syncs to the clock
// only in paced runs.
Run decoderRun(int frames, bool paced) {
  GstElement* pipeline = gst_pipeline_new(nullptr);
  GstElement* source = rtpSource(paced);
  GstElement* rest =
      gst_parse_bin_from_description(paced ? "rtph264depay ! h264parse ! avdec_h264 ! fakesink "
                                             "name=out sync=true signal-handoffs=true"
                                           : "rtph264depay ! h264parse ! avdec_h264 ! fakesink "
                                             "name=out sync=false signal-handoffs=true",
                                     TRUE, nullptr);
  gst_bin_add_many(GST_BIN(pipeline), source, rest, nullptr);
  gst_element_link(source, rest);
  std::atomic<std::size_t> decoded{0};
  GstElement* out = gst_bin_get_by_name(GST_BIN(rest), "out");
  g_signal_connect(
      out, "handoff",
      G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, std::atomic<std::size_t>* n) { ++*n; }),
      &decoded);
  gst_object_unref(out);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  const double cpuStart = processCpuSeconds();
  const auto wallStart = Clock::now();
  // Feeds on this thread. The timed span then runs on until EOS or an error reaches the bus, at
  // most 60 s, so the decoder's drain is counted.
  feed(source, frames, paced);
  GstBus* bus = gst_element_get_bus(pipeline);
  if (GstMessage* message = gst_bus_timed_pop_filtered(
          bus, 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR))) {
    gst_message_unref(message);
  }
  gst_object_unref(bus);
  Run run;
  run.wallSeconds = std::chrono::duration<double>(Clock::now() - wallStart).count();
  run.cpuSeconds = processCpuSeconds() - cpuStart;
  run.decoded = decoded.load();
  run.presented = run.decoded;
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return run;
}

template <typename Runner>
void streamBench(benchmark::State& state, Runner runner, bool paced) {
  if (!bench::mediaEngineReady()) {
    state.SkipWithError("the media engine did not start");
    return;
  }
  if (!gpu::createSystemDefaultDevice()) {
    state.SkipWithError(gpu::systemDefaultDeviceError().c_str());
    return;
  }
  recordedStream();
  // Paced: 100 frames, about 4 s at 25 fps. Unpaced: 200 frames.
  const int frames = paced ? 2 * kFrames : 4 * kFrames;
  Run total;
  for (auto _ : state) {
    const Run run = runner(frames, paced);
    total.decoded += run.decoded;
    total.presented += run.presented;
    total.cpuSeconds += run.cpuSeconds;
    total.wallSeconds += run.wallSeconds;
    state.SetIterationTime(run.wallSeconds);
  }
  // Two iterations decoding 200 frames on 1.6 processor seconds give 8 ms per frame. cores_busy is
  // processor time over wall time: 3 s over 4 s is 0.75 cores.
  state.counters["cpu_ms_per_frame"] = 1000 * total.cpuSeconds / static_cast<double>(total.decoded);
  state.counters["decoded_fps"] = static_cast<double>(total.decoded) / total.wallSeconds;
  state.counters["presented_fps"] = static_cast<double>(total.presented) / total.wallSeconds;
  state.counters["cores_busy"] = total.cpuSeconds / total.wallSeconds;
}

// Fits layerRun to the runner signature that streamBench calls.
Run toRenderer(int frames, bool paced) { return layerRun(frames, paced, false); }
Run toPresented(int frames, bool paced) { return layerRun(frames, paced, true); }

// "At25": paced as a live stream; "Flat": as fast as it decodes. DecoderOnly: RTP to
// avdec_h264 to a fakesink. LayerToRenderer: the receive path up to the track's renderers
// (depayload, decode, NV12 pixel buffers). LayerToPresented: on to the stream renderer's
// presented image (llvmpipe where there is no GPU: the drawing is the processor's work too).
void BM_DecoderOnly1080x3840At25(benchmark::State& state) { streamBench(state, decoderRun, true); }
void BM_LayerToRenderer1080x3840At25(benchmark::State& state) {
  streamBench(state, toRenderer, true);
}
void BM_LayerToPresented1080x3840At25(benchmark::State& state) {
  streamBench(state, toPresented, true);
}
void BM_DecoderOnly1080x3840Flat(benchmark::State& state) { streamBench(state, decoderRun, false); }
void BM_LayerToRenderer1080x3840Flat(benchmark::State& state) {
  streamBench(state, toRenderer, false);
}
void BM_LayerToPresented1080x3840Flat(benchmark::State& state) {
  streamBench(state, toPresented, false);
}
// Two iterations per stream benchmark, each timed by its own wall seconds.
BENCHMARK(BM_DecoderOnly1080x3840At25)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_LayerToRenderer1080x3840At25)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_LayerToPresented1080x3840At25)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_DecoderOnly1080x3840Flat)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_LayerToRenderer1080x3840Flat)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_LayerToPresented1080x3840Flat)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace
