/*
 * Reads the extra trust-anchor file path from TZSDK_CA_FILE, with an empty string given as the
 * default.
 */
#include "platform/net/TlsTrust.h"

#include "platform/base/Environment.h"

namespace tzsdk::net {

std::string TlsTrust::extraCaFile() { return environmentSetting(kCaFileVariable, ""); }

}  // namespace tzsdk::net
