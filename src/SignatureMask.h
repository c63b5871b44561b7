#pragma once

#include <string>
#include <string_view>

namespace tzsdk {

// What the log may show of a signature: a short prefix, never enough to reuse it, then "***".
// Up to 4 characters, and never more than a quarter of it.
std::string maskSignature(std::string_view signature);

}  // namespace tzsdk
