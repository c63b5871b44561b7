#pragma once

#include <string_view>

namespace tzsdk::audio {

// Whether the application may record the microphone. `unknown` stands for any state this
// library does not recognise; it never allows recording.
enum class RecordPermission { granted, denied, undetermined, unknown };

// "granted", "denied", "undetermined" or "unknown".
std::string_view toString(RecordPermission permission);

}  // namespace tzsdk::audio
