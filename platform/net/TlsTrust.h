#pragma once

#include <string>

namespace tzsdk::net {

// Where the clients look for trust anchors: the system store, plus the PEM file named by
// TZSDK_CA_FILE when it is set (a private CA, the local stand-in service's CA). Read at every
// request and connection attempt, so a test can point the process at a freshly made CA.
class TlsTrust {
 public:
  TlsTrust() = delete;
  static constexpr const char* kCaFileVariable = "TZSDK_CA_FILE";
  static std::string extraCaFile();
};

}  // namespace tzsdk::net
