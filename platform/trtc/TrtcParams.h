#pragma once

#include <cstdint>
#include <string>

#include "platform/trtc/TrtcDefines.h"

namespace tzsdk::trtc {

// Who enters which room, admitted by what.
struct TrtcParams {
  std::uint32_t sdkAppId = 0;
  std::string userId;
  std::string strRoomId;  // the room id in its string form
  std::string userSig;    // the signature that admits `userId`
  TrtcRoleType role = TrtcRoleType::anchor;

  bool operator==(const TrtcParams&) const = default;
};

}  // namespace tzsdk::trtc
