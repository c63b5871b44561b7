#pragma once

#include <memory>
#include <string>

#include "platform/base/Expected.h"
#include "platform/owt/simulated/SimulatedConference.h"
#include "platform/owt/simulated/SimulatedVideoSource.h"
#include "tools/mock-service/MockService.h"

namespace tzsdk::demo {

// What stands for the service on this machine: the stand-in service over TLS on loopback (its
// speech side included, which recognises the demo's question once it has heard it), and a
// conference registered under the token it hands out, whose camera shows the virtual human.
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
  owt::SimulatedVideoSource& camera() { return *camera_; }

 private:
  LocalService() = default;

  std::unique_ptr<mock::MockService> service_;
  std::shared_ptr<owt::SimulatedVideoSource> camera_;
  std::shared_ptr<owt::SimulatedConference> conference_;
  std::string token_;
};

}  // namespace tzsdk::demo
