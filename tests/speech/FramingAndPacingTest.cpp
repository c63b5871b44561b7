#include <gtest/gtest.h>

#include <numeric>

#include "platform/speech/AudioFramer.h"
#include "platform/speech/FramePacer.h"

namespace tzsdk::speech {
namespace {

using namespace std::chrono_literals;
using dispatch::TimePoint;

TEST(AudioFramer, CutsWhateverItIsGivenIntoWholeFramesInOrder) {
  const struct {
    const char* name;
    std::vector<std::size_t> chunks;
    std::size_t frames;
    std::size_t restBytes;  // real bytes in the padded rest; 0: no rest
  } cases[] = {
      {"20 ms chunks", {640, 640, 640}, 1, 640},
      {"exact frames", {1280, 1280}, 2, 0},
      {"odd sizes", {1, 1279, 3000, 7}, 3, 447},
      {"one big chunk", {1280 * 5 + 2}, 5, 2},
      {"nothing", {}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AudioFramer framer;
    std::uint8_t next = 1;
    std::vector<std::uint8_t> all;
    for (const auto size : c.chunks) {
      std::vector<std::uint8_t> chunk(size);
      for (auto& byte : chunk) byte = next++ | 1;  // never 0, so padding shows
      all.insert(all.end(), chunk.begin(), chunk.end());
      framer.append(chunk);
    }
    std::vector<std::uint8_t> out;
    std::size_t frames = 0;
    while (auto frame = framer.next()) {
      ASSERT_EQ(frame->size(), AudioFramer::kFrameBytes);
      out.insert(out.end(), frame->begin(), frame->end());
      ++frames;
    }
    EXPECT_EQ(frames, c.frames);
    const auto rest = framer.rest();
    ASSERT_EQ(rest.has_value(), c.restBytes > 0);
    if (rest) {
      ASSERT_EQ(rest->size(), AudioFramer::kFrameBytes);
      out.insert(out.end(), rest->begin(), rest->begin() + static_cast<std::ptrdiff_t>(c.restBytes));
      EXPECT_TRUE(std::all_of(rest->begin() + static_cast<std::ptrdiff_t>(c.restBytes), rest->end(),
                              [](auto b) { return b == 0; }))
          << "padded with silence";
    }
    EXPECT_EQ(out, all) << "every byte once, in order";
    EXPECT_FALSE(framer.rest());
  }
}

// Sends each frame as soon as the pacer lets it, given when each frame is ready.
std::vector<dispatch::Duration> sendTimes(const std::vector<dispatch::Duration>& readyAt) {
  FramePacer pacer;
  const TimePoint origin{};
  std::vector<dispatch::Duration> sent;
  for (const auto ready : readyAt) {
    auto now = origin + ready;
    if (!pacer.mayGo(now)) now = *pacer.nextDue();
    EXPECT_TRUE(pacer.mayGo(now));
    pacer.sent(now);
    sent.push_back(now - origin);
  }
  return sent;
}

TEST(FramePacer, NeverSendsFasterThanTheSoundPlays) {
  const struct {
    const char* name;
    std::vector<dispatch::Duration> readyAt;
    std::vector<dispatch::Duration> sentAt;
  } cases[] = {
      {"steady capture", {40ms, 80ms, 120ms, 160ms}, {40ms, 80ms, 120ms, 160ms}},
      {"a backlog drains at one frame per 40 ms", {0ms, 0ms, 0ms, 0ms}, {0ms, 40ms, 80ms, 120ms}},
      {"jittery capture keeps to the grid", {10ms, 45ms, 95ms, 130ms}, {10ms, 50ms, 95ms, 130ms}},
      {"after a stall the late frames catch up to the grid, never beyond it",
       {0ms, 200ms, 200ms, 200ms, 200ms, 200ms, 200ms},
       {0ms, 200ms, 200ms, 200ms, 200ms, 200ms, 240ms}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sent = sendTimes(c.readyAt);
    EXPECT_EQ(sent, c.sentAt);
    for (std::size_t n = 0; n < sent.size(); ++n) {
      EXPECT_GE(sent[n] - sent[0], 40ms * static_cast<int>(n)) << "frame " << n << " ahead of real time";
    }
  }
}

TEST(FramePacer, TheFirstFrameMayGoAtOnceAndLaysTheGrid) {
  FramePacer pacer;
  const TimePoint t0 = TimePoint{} + 5s;
  EXPECT_FALSE(pacer.nextDue());
  EXPECT_TRUE(pacer.mayGo(t0));
  pacer.sent(t0);
  EXPECT_EQ(pacer.nextDue(), t0 + 40ms);
  EXPECT_FALSE(pacer.mayGo(t0 + 39ms));
  EXPECT_TRUE(pacer.mayGo(t0 + 40ms));
  pacer.sent(t0 + 55ms);
  EXPECT_EQ(pacer.nextDue(), t0 + 80ms) << "a late frame does not move the grid";
  EXPECT_EQ(pacer.sentCount(), 2u);
}

}  // namespace
}  // namespace tzsdk::speech
