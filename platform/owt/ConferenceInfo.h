#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/owt/RemoteStream.h"

namespace tzsdk::owt {

// What a successful join reports: the conference and the streams published in it so far.
struct ConferenceInfo {
  std::string conferenceId;
  std::vector<std::shared_ptr<RemoteStream>> remoteStreams;
};

}  // namespace tzsdk::owt
