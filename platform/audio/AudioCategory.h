#pragma once

#include <string_view>

namespace tzsdk::audio {

// How the application uses audio. `soloAmbient` is the category a session has before anyone
// sets one; `record` is for recording only; `ambient` plays along with other applications.
enum class AudioCategory { soloAmbient, ambient, record };

// "soloAmbient", "ambient" or "record".
std::string_view toString(AudioCategory category);

}  // namespace tzsdk::audio
