#pragma once

#include <string>
#include <string_view>

namespace tzsdk {

// Process-wide constants and settings. Safe to read and write from any thread.
class Cons {
 public:
  Cons() = delete;

  // The host used until an initialisation brings another one.
  static constexpr std::string_view kBuiltInHost = "tzsdk.example.com";

  static std::string SDK_VERSION();  // "0.0.1"

  static std::string HOST();
  static void setHOST(std::string host);

  // "https://" + HOST and "wss://" + HOST + "/openapi/interactive/websocket". They follow the
  // host of the latest initialisation, so a host given after `destory()` takes effect.
  static std::string HTTP_HOST();
  static std::string WSS_URL();

  // Empty until the first successful initialisation; read afresh at every request and socket.
  static std::string signature();
  static void setSignature(std::string signature);
};

}  // namespace tzsdk
