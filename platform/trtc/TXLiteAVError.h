#pragma once

#include <string>

namespace tzsdk::trtc {

// An error code of the cloud. Open: the cloud may report codes this list does not name.
enum class TXLiteAVError : int {
  noError = 0,
  failed = -1,
  cameraNotAuthorized = -1314,
};

// The code's default text form: "TXLiteAVError(rawValue: -1314)".
std::string debugText(TXLiteAVError error);

}  // namespace tzsdk::trtc
