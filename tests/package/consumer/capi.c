/* A C program of its own, built against the installed package only: the C interface alone. */
#include <stdio.h>

#include <tzsdk/tzsdk.h>

int main(void) {
  OrvTzSdkRef* sdk = OrvTzSdk_shared();
  TzViewRef* host = TzView_create(0, 0, 360, 640);
  /* A library nobody has initialised shows no figure: offline (2). */
  const int64_t human = OrvTzSdk_humanState(sdk);
  TzView_release(host);
  OrvTzSdk_release(sdk);
  printf("human state %lld\n", (long long)human);
  return human == 2 ? 0 : 1;
}
