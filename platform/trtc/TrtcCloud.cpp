#include "platform/trtc/TrtcCloud.h"

#include <mutex>
#include <utility>

#include "platform/trtc/simulated/SimulatedTrtcCloud.h"

namespace tzsdk::trtc {
namespace {

struct Installed {
  std::mutex mutex;
  std::shared_ptr<TrtcCloud> cloud;  // absent: the built-in one
};

Installed& installed() {
  static Installed instance;
  return instance;
}

}  // namespace

std::shared_ptr<TrtcCloud> TrtcCloud::sharedInstance() {
  {
    std::lock_guard lock(installed().mutex);
    if (installed().cloud) return installed().cloud;
  }
  return SimulatedTrtcCloud::shared();
}

std::shared_ptr<TrtcCloud> TrtcCloud::installSharedInstance(std::shared_ptr<TrtcCloud> cloud) {
  std::lock_guard lock(installed().mutex);
  return std::exchange(installed().cloud, std::move(cloud));
}

}  // namespace tzsdk::trtc
