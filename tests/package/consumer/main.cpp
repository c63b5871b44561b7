// An application of its own, built against the installed package only.
#include <cstdio>

#include <tzsdk/OrvTzSdk.h>
#include <tzsdk/tzsdk.h>

int main() {
  const auto sdk = tzsdk::OrvTzSdk::shared();
  OrvTzSdkRef* ref = OrvTzSdk_shared();
  const long long human = static_cast<long long>(OrvTzSdk_humanState(ref));
  OrvTzSdk_release(ref);
  std::printf("human state %lld\n", human);
  return human == tzsdk::rawValue(sdk->humanState()) ? 0 : 1;
}
