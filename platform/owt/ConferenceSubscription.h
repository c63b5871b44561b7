#pragma once

#include <string>

namespace tzsdk::owt {

// The reception of one remote stream.
class ConferenceSubscription {
 public:
  virtual ~ConferenceSubscription() = default;
  virtual std::string subscriptionId() const = 0;
  // Ends the reception; further calls do nothing.
  virtual void stop() = 0;
};

}  // namespace tzsdk::owt
