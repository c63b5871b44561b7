#pragma once

#include <vector>

#include "platform/owt/IceServer.h"

namespace tzsdk::owt {

// Whether candidates are gathered once or for as long as the connection lives.
enum class ContinualGatheringPolicy {
  gatherOnce = 0,
  gatherContinually = 1,
};

// How media tracks share transports.
enum class BundlePolicy {
  balanced = 0,
  maxCompat = 1,
  maxBundle = 2,
};

// The peer-connection settings a conference client uses for every connection it makes.
class RtcConfiguration {
 public:
  void setContinualGatheringPolicy(ContinualGatheringPolicy policy) { gathering_ = policy; }
  void setIceServers(std::vector<IceServer> servers) { iceServers_ = std::move(servers); }
  void setBundlePolicy(BundlePolicy policy) { bundle_ = policy; }

  ContinualGatheringPolicy continualGatheringPolicy() const { return gathering_; }
  const std::vector<IceServer>& iceServers() const { return iceServers_; }
  BundlePolicy bundlePolicy() const { return bundle_; }

 private:
  ContinualGatheringPolicy gathering_ = ContinualGatheringPolicy::gatherOnce;
  std::vector<IceServer> iceServers_;
  BundlePolicy bundle_ = BundlePolicy::balanced;
};

}  // namespace tzsdk::owt
