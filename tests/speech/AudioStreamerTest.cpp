#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "platform/dispatch/ManualClock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/speech/AudioStreamer.h"

namespace tzsdk::speech {
namespace {

using namespace std::chrono_literals;
using audio::AudioSource;
using audio::AudioSourceError;

// A source the test speaks into: `push` hands a chunk over from the test's thread as a
// recording thread would.
class PushSource final : public AudioSource {
 public:
  struct Shared {
    std::mutex mutex;
    Handlers handlers;
    bool running = false;
    int stops = 0;
    std::optional<AudioSourceError> refuse;
  };
  explicit PushSource(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  ~PushSource() override { stop(); }
  Started start(Handlers handlers) override {
    std::lock_guard lock(shared_->mutex);
    if (shared_->refuse) return unexpected(*shared_->refuse);
    shared_->handlers = std::move(handlers);
    shared_->running = true;
    return std::monostate{};
  }
  void stop() override {
    std::lock_guard lock(shared_->mutex);
    if (shared_->running) ++shared_->stops;
    shared_->running = false;
    shared_->handlers = {};
  }

 private:
  std::shared_ptr<Shared> shared_;
};

class AudioStreamerTest : public ::testing::Test {
 public:
  AudioStreamerTest() {
    AudioStreamer::Events events;
    events.onStarted = [this] {
      std::lock_guard lock(mutex);
      ++started;
    };
    events.onFailure = [this](AudioSourceError error) {
      std::lock_guard lock(mutex);
      failures.push_back(error.description);
    };
    streamer = AudioStreamer::make(
        worker, clock,
        [this]() -> std::unique_ptr<AudioSource> {
          if (noSource) return nullptr;
          return std::make_unique<PushSource>(source);
        },
        std::move(events));
  }
  ~AudioStreamerTest() override {
    streamer.reset();
    drain();
  }

  // Waits until the worker has run everything posted so far, and what that posted in turn.
  void drain() {
    std::promise<void> done;
    worker->postAt(clock->now(), [&] { worker->post([&] { done.set_value(); }); });
    ASSERT_EQ(done.get_future().wait_for(30s), std::future_status::ready);
  }
  // Speaks `bytes` bytes, numbered from where the last ones ended.
  void push(std::size_t bytes) {
    AudioSource::Chunk chunk(bytes);
    for (auto& byte : chunk) byte = static_cast<std::uint8_t>(spoken++ % 251 + 1);
    std::lock_guard lock(source->mutex);
    if (source->running && source->handlers.onChunk) source->handlers.onChunk(std::move(chunk));
  }
  AudioStreamer::Link link() {
    return {[this, token = token](std::vector<std::uint8_t> frame) {
              std::lock_guard lock(mutex);
              frames.push_back(frame);
              sentAt.push_back(clock->now() - t0);
              sequence.push_back("frame");
            },
            [this, token = token] {
              std::lock_guard lock(mutex);
              sequence.push_back("end");
            }};
  }
  std::size_t frameCount() {
    std::lock_guard lock(mutex);
    return frames.size();
  }
  // What was spoken, frame by frame, the last one padded with silence to a whole frame.
  std::vector<std::uint8_t> spokenBytes(std::size_t padTo) const {
    std::vector<std::uint8_t> out(spoken);
    for (std::size_t i = 0; i < spoken; ++i) out[i] = static_cast<std::uint8_t>(i % 251 + 1);
    out.resize(padTo, 0);
    return out;
  }
  std::vector<std::uint8_t> sentBytes() {
    std::lock_guard lock(mutex);
    std::vector<std::uint8_t> out;
    for (const auto& frame : frames) out.insert(out.end(), frame.begin(), frame.end());
    return out;
  }

  std::shared_ptr<dispatch::ManualClock> clock = std::make_shared<dispatch::ManualClock>();
  const dispatch::TimePoint t0 = clock->now();
  std::shared_ptr<dispatch::SerialQueue> worker =
      std::make_shared<dispatch::SerialQueue>("test.speech", clock);
  std::shared_ptr<PushSource::Shared> source = std::make_shared<PushSource::Shared>();
  std::shared_ptr<int> token = std::make_shared<int>(0);  // held by the link while it is kept
  bool noSource = false;
  std::shared_ptr<AudioStreamer> streamer;
  std::size_t spoken = 0;

  std::mutex mutex;
  int started = 0;
  std::vector<std::string> failures;
  std::vector<std::vector<std::uint8_t>> frames;
  std::vector<dispatch::Duration> sentAt;
  std::vector<std::string> sequence;
};

TEST_F(AudioStreamerTest, HoldsTheSoundUntilAllowedThenSendsItPacedAndTheEndAfterTheRest) {
  streamer->start();
  drain();
  EXPECT_EQ(started, 1);
  push(640);
  push(640);
  push(640);
  drain();
  EXPECT_EQ(frameCount(), 0u) << "nothing goes before the service is ready";

  streamer->allowSending(link());
  drain();
  EXPECT_EQ(frameCount(), 1u) << "the first frame goes at once";
  push(640);
  drain();
  EXPECT_EQ(frameCount(), 1u) << "the second waits for its 40 ms";
  clock->advance(39ms);
  drain();
  EXPECT_EQ(frameCount(), 1u);
  clock->advance(1ms);
  drain();
  EXPECT_EQ(frameCount(), 2u);

  push(640 * 3);
  streamer->finish();
  drain();
  EXPECT_EQ(source->stops, 1) << "finish stops recording";
  push(640);  // too late: the source has stopped
  clock->advance(40ms);
  drain();
  EXPECT_EQ(frameCount(), 3u);
  clock->advance(40ms);
  drain();

  std::lock_guard lock(mutex);
  EXPECT_EQ(sentAt, (std::vector<dispatch::Duration>{0ms, 40ms, 80ms, 120ms}));
  EXPECT_EQ(sequence, (std::vector<std::string>{"frame", "frame", "frame", "frame", "end"}));
  for (const auto& frame : frames) EXPECT_EQ(frame.size(), AudioFramer::kFrameBytes);
  std::vector<std::uint8_t> all;
  for (const auto& frame : frames) all.insert(all.end(), frame.begin(), frame.end());
  spoken -= 640;  // the chunk after the stop was never recorded
  EXPECT_EQ(all, spokenBytes(4 * AudioFramer::kFrameBytes)) << "every byte once, in order, then silence";
  EXPECT_EQ(token.use_count(), 1) << "the link is let go after the end";
}

TEST_F(AudioStreamerTest, AStopBeforeTheServiceIsReadyStillSendsWhatWasRecorded) {
  streamer->start();
  drain();
  push(1280 * 2 + 100);
  streamer->finish();
  drain();
  streamer->allowSending(link());
  for (int i = 0; i < 3; ++i) {
    drain();
    clock->advance(40ms);
  }
  drain();
  std::lock_guard lock(mutex);
  EXPECT_EQ(sentAt, (std::vector<dispatch::Duration>{0ms, 40ms, 80ms}));
  EXPECT_EQ(sequence.back(), "end");
}

TEST_F(AudioStreamerTest, CancelSendsNothingMoreAndLetsTheLinkGo) {
  streamer->start();
  streamer->allowSending(link());
  drain();
  push(1280 * 4);
  drain();
  ASSERT_EQ(frameCount(), 1u);
  streamer->cancel();
  drain();
  EXPECT_EQ(source->stops, 1);
  clock->advance(1s);
  streamer->finish();
  drain();
  EXPECT_EQ(frameCount(), 1u);
  EXPECT_EQ(token.use_count(), 1);
  std::lock_guard lock(mutex);
  EXPECT_EQ(sequence, std::vector<std::string>{"frame"}) << "no end after a cancel";
}

TEST_F(AudioStreamerTest, ASourceThatCannotOpenOrBreaksIsReportedOnceAndNothingIsSent) {
  const struct {
    const char* name;
    std::function<void(AudioStreamerTest&)> arrange;
    std::function<void(AudioStreamerTest&)> act;
    std::string failure;
  } cases[] = {
      {"no source", [](auto& t) { t.noSource = true; }, [](auto&) {}, "No sound source is available."},
      {"refuses to open", [](auto& t) { t.source->refuse = AudioSourceError{"no device"}; }, [](auto&) {},
       "no device"},
      {"breaks while recording", [](auto&) {},
       [](auto& t) {
         t.push(1280 * 2);
         std::lock_guard lock(t.source->mutex);
         t.source->handlers.onFailure(AudioSourceError{"unplugged"});
       },
       "unplugged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(mutex);
      failures.clear();
      frames.clear();
    }
    source = std::make_shared<PushSource::Shared>();
    noSource = false;
    c.arrange(*this);
    AudioStreamer::Events events;
    events.onFailure = [this](AudioSourceError error) {
      std::lock_guard lock(mutex);
      failures.push_back(error.description);
    };
    streamer = AudioStreamer::make(
        worker, clock,
        [this]() -> std::unique_ptr<AudioSource> {
          if (noSource) return nullptr;
          return std::make_unique<PushSource>(source);
        },
        std::move(events));
    streamer->start();
    drain();
    c.act(*this);
    streamer->allowSending(link());
    push(1280);
    streamer->finish();
    drain();
    clock->advance(1s);
    drain();
    std::lock_guard lock(mutex);
    EXPECT_EQ(failures, std::vector<std::string>{c.failure});
    EXPECT_TRUE(frames.empty());
  }
}

}  // namespace
}  // namespace tzsdk::speech
