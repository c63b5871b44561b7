/*
 * Describes the client for login, taking the operating system's name and release from uname.
 */
#include "platform/owt/protocol/UserAgent.h"

#include <sys/utsname.h>

namespace tzsdk::owt::protocol {

UserAgent UserAgent::forThisSystem(std::string sdkVersion, Component runtime) {
  UserAgent agent{std::move(sdkVersion), std::move(runtime), {"Linux", "unknown"}};
  utsname system{};
  // If uname fails, the defaults "Linux" and "unknown" stay.
  if (::uname(&system) == 0) agent.os = {system.sysname, system.release};
  return agent;
}

nlohmann::json UserAgent::toJson() const {
  return {{"sdk", {{"type", "C++"}, {"version", sdkVersion}}},
          {"runtime", {{"name", runtime.name}, {"version", runtime.version}}},
          {"os", {{"name", os.name}, {"version", os.version}}}};
}

}  // namespace tzsdk::owt::protocol
