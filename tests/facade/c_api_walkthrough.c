/* The facade driven from C, as a C application would: plain C, no C++ anywhere. */
#include <stdio.h>
#include <string.h>

#include <tzsdk/tzsdk.h>

typedef struct {
  char* log;
  size_t capacity;
} Recorder;

static void append(Recorder* recorder, const char* line) {
  size_t used = strlen(recorder->log);
  snprintf(recorder->log + used, recorder->capacity - used, "%s\n", line);
}

static void onError(void* user, int64_t code, const char* message) {
  char line[256];
  snprintf(line, sizeof line, "error %lld %s", (long long)code, message);
  append((Recorder*)user, line);
}

static void onState(void* user, int64_t state) {
  char line[64];
  snprintf(line, sizeof line, "state %lld", (long long)state);
  append((Recorder*)user, line);
}

static void onTalkId(void* user, const char* id) { append((Recorder*)user, id ? "talk id" : "talk no id"); }

/* Writes one line per event into `log`; returns the human state read at the end. */
int64_t tzsdk_c_api_walkthrough(char* log, size_t capacity) {
  Recorder recorder = {log, capacity};
  log[0] = '\0';

  OrvTzSdkDelegateFunctions delegate;
  memset(&delegate, 0, sizeof delegate);
  delegate.user = &recorder;
  delegate.tzSdkOnError = onError;
  delegate.tzSdkOnState = onState;

  OrvTzSdk_setShared(NULL);
  OrvTzSdkRef* sdk = OrvTzSdk_shared();
  OrvTzSdk_setSdkDelegate(sdk, &delegate);
  OrvTzSdkDelegateFunctions readBack;
  if (!OrvTzSdk_sdkDelegate(sdk, &readBack) || readBack.user != &recorder) append(&recorder, "no delegate");

  OrvTzConfigRef* config = OrvTzConfig_initWithLogEnable_signature(false, "c-signature");
  OrvTzConfig_setHost(config, "127.0.0.1:9");
  if (!OrvTzSdk_initSdk(sdk, config)) append(&recorder, "init refused");
  if (OrvTzSdk_initSdk(sdk, config)) append(&recorder, "second init accepted");
  OrvTzConfig_release(config);

  OrvTzSdk_talkWithContent_callBack(sdk, "hello", onTalkId, &recorder);
  OrvTzSdk_innerStartRTC(sdk);
  OrvTzSdk_changeModeWithMode(sdk, 1);
  OrvTzSdk_cleanSession(sdk);
  OrvTzSdk_breakTalking(sdk);
  OrvAsrRequestConfigRef* asr = OrvAsrRequestConfig_initWithNeedvad_vadSilenceTime(1, 1000);
  OrvTzSdk_openAsrWithAsrRequestConfig(sdk, asr);
  OrvTzSdk_stopAsr(sdk);
  OrvAsrRequestConfig_release(asr);
  int64_t human = OrvTzSdk_humanState(sdk);
  OrvTzSdk_endRTC(sdk);
  OrvTzSdk_destory(sdk);

  OrvTzSdk_setSdkDelegate(sdk, NULL);
  if (OrvTzSdk_sdkDelegate(sdk, &readBack)) append(&recorder, "delegate still set");
  OrvTzSdk_release(sdk);
  OrvTzSdk_setShared(NULL);
  TzMainQueue_runPending();
  return human;
}
