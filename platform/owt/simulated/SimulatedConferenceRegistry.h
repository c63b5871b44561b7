#pragma once

#include <memory>
#include <string>

#include "platform/owt/simulated/SimulatedConference.h"

namespace tzsdk::owt {

// Process-wide: which simulated conference a join token admits to.
class SimulatedConferenceRegistry {
 public:
  SimulatedConferenceRegistry() = delete;

  // Replaces any conference registered under `token`.
  static void add(const std::string& token, std::shared_ptr<SimulatedConference> conference);
  static void remove(const std::string& token);
  static void clear();
  static std::shared_ptr<SimulatedConference> find(const std::string& token);
};

}  // namespace tzsdk::owt
