#pragma once

#include <memory>

#include "platform/owt/ConferenceClient.h"
#include "platform/owt/ConferenceClientConfiguration.h"

namespace tzsdk::owt {

// Makes conference clients. The client made here joins the in-process simulated conferences
// (platform/owt/simulated); a networked client would be made here behind the same interface.
class ConferenceClientFactory {
 public:
  ConferenceClientFactory() = delete;
  static std::shared_ptr<ConferenceClient> make(const ConferenceClientConfiguration& configuration);
};

}  // namespace tzsdk::owt
