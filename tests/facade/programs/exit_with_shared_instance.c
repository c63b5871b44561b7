/* A C application that initialises the library with logging on, releases its references as
 * tzsdk.h asks and returns from main, leaving the shared instance to the exit handlers.
 * Exits 0 when it ran; anything else (a signal) is a failure of the library's exit. */
#include <tzsdk/tzsdk.h>

int main(void) {
  OrvTzSdkRef* sdk = OrvTzSdk_shared();
  OrvTzConfigRef* config = OrvTzConfig_initWithLogEnable_signature(true, "exit-signature");
  OrvTzConfig_setHost(config, "127.0.0.1:9");
  const bool initialised = OrvTzSdk_initSdk(sdk, config);
  OrvTzConfig_release(config);
  OrvTzSdk_release(sdk);
  return initialised ? 0 : 3;
}
