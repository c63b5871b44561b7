/*
 * Returns a new random UUID in upper-case text from the platform helper.
 */
#include "src/extension/UuidString.h"

#include "platform/base/UuidText.h"

namespace tzsdk {

std::string makeUuidString() { return UuidText::random(UuidText::Case::upper); }

}  // namespace tzsdk
