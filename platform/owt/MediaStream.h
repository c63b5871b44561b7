/*
 * A remote stream's id and its received video tracks, both fixed when the stream is made. The
 * members are const, so the list of tracks never changes, though each track it points to still
 * can.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/owt/VideoTrack.h"

namespace tzsdk::owt {

// The received media of a remote stream.
class MediaStream {
 public:
  MediaStream(std::string streamId, std::vector<std::shared_ptr<VideoTrack>> videoTracks)
      : streamId_(std::move(streamId)), videoTracks_(std::move(videoTracks)) {}

  const std::string& streamId() const { return streamId_; }
  const std::vector<std::shared_ptr<VideoTrack>>& videoTracks() const { return videoTracks_; }

 private:
  const std::string streamId_;
  const std::vector<std::shared_ptr<VideoTrack>> videoTracks_;
};

}  // namespace tzsdk::owt
