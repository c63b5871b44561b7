#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tzsdk {

// What the TRTC back end needs to enter a room and size its picture.
struct OrvEstablishData {
  // The anchor's user id; empty takes the first remote user whose video becomes available.
  std::string virtualHumanId;
  std::optional<std::string> appId;      // TRTC application id, decimal text
  std::optional<std::string> channelId;  // room id in its string form
  std::optional<std::string> token;      // user signature admitting the local user
  std::optional<std::string> userId;     // the local user
  bool alpha = false;                    // the picture carries an alpha mask
  std::optional<std::int64_t> width;     // the back end draws 1920 wide when absent
  std::optional<std::int64_t> height;    // and 1080 high

  bool operator==(const OrvEstablishData&) const = default;
};

}  // namespace tzsdk
