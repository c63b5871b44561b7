#pragma once

namespace tzsdk {

// A placeholder for a speech client of the library's own; nothing makes or uses it yet.
class OrvAsrClient {
 public:
  OrvAsrClient() = default;
};

}  // namespace tzsdk
