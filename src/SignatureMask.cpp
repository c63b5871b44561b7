#include "src/SignatureMask.h"

#include <algorithm>

namespace tzsdk {

std::string maskSignature(std::string_view signature) {
  std::size_t shown = std::min<std::size_t>(4, signature.size() / 4);
  // Never cut a UTF-8 sequence in half.
  while (shown > 0 && (static_cast<unsigned char>(signature[shown]) & 0xC0) == 0x80) --shown;
  return std::string(signature.substr(0, shown)) + "***";
}

}  // namespace tzsdk
