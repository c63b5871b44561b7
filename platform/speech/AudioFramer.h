#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace tzsdk::speech {

// Cuts recorded sound into the frames the speech service takes: 1280 bytes, 40 ms of 16 kHz
// 16-bit mono PCM, whatever the size of the chunks it is given.
class AudioFramer {
 public:
  static constexpr std::size_t kFrameBytes = 1280;
  using Frame = std::vector<std::uint8_t>;

  void append(std::span<const std::uint8_t> bytes);
  // The oldest whole frame, when there is one.
  std::optional<Frame> next();
  // What is left after the whole frames, padded with silence to a whole frame; nothing when
  // nothing is left. Call once whole frames have been taken.
  std::optional<Frame> rest();

  std::size_t readyFrames() const { return ready_.size(); }

 private:
  std::deque<Frame> ready_;
  Frame partial_;
};

}  // namespace tzsdk::speech
