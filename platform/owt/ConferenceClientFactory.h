#pragma once

#include <functional>
#include <memory>

#include "platform/owt/ConferenceClient.h"
#include "platform/owt/ConferenceClientConfiguration.h"

namespace tzsdk::owt {

// Makes conference clients. Unless another maker is installed, the client made here speaks the
// conference protocol to the server its token names (network::NetworkConferenceClient); tests
// install the in-process simulated conferences' client (platform/owt/simulated) here.
class ConferenceClientFactory {
 public:
  using Maker =
      std::function<std::shared_ptr<ConferenceClient>(const ConferenceClientConfiguration&)>;

  ConferenceClientFactory() = delete;
  static std::shared_ptr<ConferenceClient> make(const ConferenceClientConfiguration& configuration);
  // Starts in the background what the clients made here will need (the networked client's
  // media engine); nothing while another maker is installed. Returns at once.
  static void prepare();
  // Replaces the maker for every later `make`; an empty one restores the networked client.
  static void install(Maker maker);
};

}  // namespace tzsdk::owt
