#include "platform/owt/ConferenceClientFactory.h"

#include "platform/owt/simulated/SimulatedConferenceClient.h"

namespace tzsdk::owt {

std::shared_ptr<ConferenceClient> ConferenceClientFactory::make(
    const ConferenceClientConfiguration& configuration) {
  return SimulatedConferenceClient::make(configuration);
}

}  // namespace tzsdk::owt
