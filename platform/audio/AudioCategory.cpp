#include "platform/audio/AudioCategory.h"

namespace tzsdk::audio {

std::string_view toString(AudioCategory category) {
  switch (category) {
    case AudioCategory::soloAmbient: return "soloAmbient";
    case AudioCategory::ambient: return "ambient";
    case AudioCategory::record: return "record";
  }
  return "soloAmbient";
}

}  // namespace tzsdk::audio
