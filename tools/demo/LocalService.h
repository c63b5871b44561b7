#pragma once

#include <memory>
#include <string>

#include "platform/base/Expected.h"
#include "tools/mock-service/MockService.h"

namespace tzsdk::demo {

// What stands for the service on this machine: the stand-in service over TLS on loopback, its
// speech side included (it recognises the demo's question once it has heard it) and its
// conference server, whose answer to the library's subscription is the virtual human over
// real WebRTC (its mouth moves while the chat side says it talks).
class LocalService {
 public:
  // The sentence the speech side recognises, once it has received `questionBytes` of sound.
  static constexpr const char* kQuestion = "你能做什么？";
  static Expected<std::unique_ptr<LocalService>> start(std::size_t questionBytes);
  ~LocalService();

  std::string host() const { return service_->host(); }
  std::string signature() const { return service_->signature(); }
  std::string caFile() const { return service_->caFile(); }
  const mock::SpeechCredentials& speechCredentials() const { return service_->speechCredentials(); }
  std::size_t openSpeechConnections() const { return service_->openSpeechConnections(); }

 private:
  LocalService() = default;

  std::unique_ptr<mock::MockService> service_;
};

}  // namespace tzsdk::demo
