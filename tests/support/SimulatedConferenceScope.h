#pragma once

#include "platform/owt/ConferenceClientFactory.h"
#include "platform/owt/simulated/SimulatedConferenceClient.h"

namespace tzsdk::test {

// For one test, conference clients join the in-process simulated conferences (registered by
// token) instead of a server; the networked client is the default again afterwards.
class SimulatedConferenceScope {
 public:
  SimulatedConferenceScope() {
    owt::ConferenceClientFactory::install(
        [](const owt::ConferenceClientConfiguration& configuration) -> std::shared_ptr<owt::ConferenceClient> {
          return owt::SimulatedConferenceClient::make(configuration);
        });
  }
  ~SimulatedConferenceScope() { owt::ConferenceClientFactory::install({}); }
  SimulatedConferenceScope(const SimulatedConferenceScope&) = delete;
  SimulatedConferenceScope& operator=(const SimulatedConferenceScope&) = delete;
};

}  // namespace tzsdk::test
