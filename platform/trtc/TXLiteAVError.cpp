#include "platform/trtc/TXLiteAVError.h"

namespace tzsdk::trtc {

std::string debugText(TXLiteAVError error) {
  return "TXLiteAVError(rawValue: " + std::to_string(static_cast<int>(error)) + ")";
}

}  // namespace tzsdk::trtc
