#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/base/Expected.h"
#include "platform/owt/ConferenceError.h"
#include "platform/owt/RemoteStream.h"
#include "platform/owt/StreamDescription.h"

namespace tzsdk::owt::protocol {

// A stream as the conference announces it (login's room, "stream" notifications):
//   {"id", "type": "forward"|"mixed"|..., "media": {"tracks": [{"id", "type": "audio"|"video",
//    "format": {"codec", "sampleRate", "channelNum" | "profile"}, "parameters": {"resolution",
//    "framerate", ...}, "optional": {"format": [...], "parameters": {"resolution": [...]}},
//    "mid", "source", "status"}]} | null, "info": {"owner", ...}}
// mapped as the toolkit's clients map it: per track, the publication settings from "format"
// and "parameters"; the subscription capabilities from "optional" (its formats, and for video
// its resolutions). Tracks of other types are skipped; codec names this client does not know
// map to `unknown`.
struct StreamInfo {
  std::string id;
  std::string type;
  std::string owner;  // info.owner; empty when not given
  SubscriptionCapabilities capabilities;
  PublicationSettings settings;

  bool hasAudio() const { return !settings.audio.empty(); }
  bool hasVideo() const { return !settings.video.empty(); }
};

// Fails (kConferenceUnknown) for a stream without an id, or with a known field of another type.
Expected<StreamInfo, ConferenceError> decodeStreamInfo(const nlohmann::json& stream);

std::shared_ptr<RemoteStream> makeRemoteStream(const StreamInfo& info);

}  // namespace tzsdk::owt::protocol
