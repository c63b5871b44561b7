#include "platform/speech/AudioFramer.h"

#include <algorithm>
#include <utility>

namespace tzsdk::speech {

void AudioFramer::append(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    if (partial_.empty()) partial_.reserve(kFrameBytes);
    const std::size_t take = std::min(bytes.size(), kFrameBytes - partial_.size());
    partial_.insert(partial_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
    if (partial_.size() == kFrameBytes) ready_.push_back(std::exchange(partial_, {}));
  }
}

std::optional<AudioFramer::Frame> AudioFramer::next() {
  if (ready_.empty()) return std::nullopt;
  Frame frame = std::move(ready_.front());
  ready_.pop_front();
  return frame;
}

std::optional<AudioFramer::Frame> AudioFramer::rest() {
  if (partial_.empty()) return std::nullopt;
  Frame frame = std::exchange(partial_, {});
  frame.resize(kFrameBytes, 0);
  return frame;
}

}  // namespace tzsdk::speech
