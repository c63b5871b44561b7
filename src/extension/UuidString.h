#pragma once

#include <string>

namespace tzsdk {

// A fresh random (version 4) UUID in its standard 36-character upper-case text form, e.g.
// "0F8FAD5B-D9CB-469F-A165-70867728950E". Used for message ids and the FAQ session id.
std::string makeUuidString();

}  // namespace tzsdk
