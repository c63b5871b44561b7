#include "platform/audio/RecordPermission.h"

namespace tzsdk::audio {

std::string_view toString(RecordPermission permission) {
  switch (permission) {
    case RecordPermission::granted: return "granted";
    case RecordPermission::denied: return "denied";
    case RecordPermission::undetermined: return "undetermined";
    case RecordPermission::unknown: break;
  }
  return "unknown";
}

}  // namespace tzsdk::audio
