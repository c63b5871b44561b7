/* The C interface of the library: one function per operation of the facade, named after its
 * selector (startRTCWithProjectId:view: -> OrvTzSdk_startRTCWithProjectId_view), usable from C
 * and through a foreign-function interface such as Python's ctypes.
 *
 * Threads: call everything on the thread that runs the main queue (TzMainQueue_*). Delegate
 * functions run there too, but tzSdkOnStopStream, which comes from the conference client's
 * event queue. Texts are UTF-8; texts handed to callbacks live only during the call. */
#ifndef TZSDK_TZSDK_H
#define TZSDK_TZSDK_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OrvTzSdkRef OrvTzSdkRef;
typedef struct OrvTzConfigRef OrvTzConfigRef;
typedef struct OrvAsrRequestConfigRef OrvAsrRequestConfigRef;
typedef struct TzViewRef TzViewRef;

/* ---- configuration ---- */
OrvTzConfigRef* OrvTzConfig_initWithLogEnable_signature(bool logEnable, const char* signature);
/* NULL leaves the host absent (the built-in host is used). */
void OrvTzConfig_setHost(OrvTzConfigRef* config, const char* host);
void OrvTzConfig_release(OrvTzConfigRef* config);

OrvAsrRequestConfigRef* OrvAsrRequestConfig_initWithNeedvad_vadSilenceTime(int64_t needvad,
                                                                           int64_t vadSilenceTime);
void OrvAsrRequestConfig_release(OrvAsrRequestConfigRef* config);

/* ---- host view ---- */
TzViewRef* TzView_create(double x, double y, double width, double height);
void TzView_release(TzViewRef* view);
void TzView_setContentScaleFactor(TzViewRef* view, double scale);
/* Writes what the view shows (its subviews composed over a checkerboard when `checkerboard`)
 * as a PNG file; false when it cannot. */
bool TzView_writePNG(TzViewRef* view, const char* path, bool checkerboard);

/* ---- main queue ---- */
/* Runs the main queue on the calling thread for `milliseconds` of real time. */
void TzMainQueue_runFor(int64_t milliseconds);
/* Runs what is ready now, without waiting. */
void TzMainQueue_runPending(void);

/* ---- the facade ---- */
typedef struct OrvTzSdkDelegateFunctions {
  void* user;
  void (*tzSdkOnError)(void* user, int64_t code, const char* message);
  void (*tzSdkOnState)(void* user, int64_t state);
  void (*tzSdkOnProjectInfo)(void* user, const char* info);
  void (*tzSdkOnPlayStream)(void* user);
  void (*tzSdkOnStopStream)(void* user);
  /* talkRes: JSON text of the talk record, NULL when absent. */
  void (*tzSdkOnTalkStartWithTalkRes)(void* user, const char* talkRes);
  void (*tzSdkOnTalkEndWithTalkRes)(void* user, const char* talkRes);
} OrvTzSdkDelegateFunctions;

typedef void (*OrvTzSdkTextCallback)(void* user, const char* text /* NULL when absent */);

/* A new reference to the shared instance (made on first use); release it when done. */
OrvTzSdkRef* OrvTzSdk_shared(void);
/* Replaces the shared instance; NULL makes the next OrvTzSdk_shared create a fresh one. */
void OrvTzSdk_setShared(OrvTzSdkRef* sdk);
void OrvTzSdk_release(OrvTzSdkRef* sdk);

/* The functions are copied; NULL clears the delegate. */
void OrvTzSdk_setSdkDelegate(OrvTzSdkRef* sdk, const OrvTzSdkDelegateFunctions* delegate);
/* Copies the current delegate into `out`; false when there is none. */
bool OrvTzSdk_sdkDelegate(OrvTzSdkRef* sdk, OrvTzSdkDelegateFunctions* out);

bool OrvTzSdk_initSdk(OrvTzSdkRef* sdk, const OrvTzConfigRef* config);
void OrvTzSdk_startRTCWithProjectId_view(OrvTzSdkRef* sdk, const char* projectId, TzViewRef* view);
void OrvTzSdk_talkWithContent_callBack(OrvTzSdkRef* sdk, const char* content,
                                       OrvTzSdkTextCallback callBack, void* user);
void OrvTzSdk_breakTalking(OrvTzSdkRef* sdk);
void OrvTzSdk_askWithContent_callBack(OrvTzSdkRef* sdk, const char* content,
                                      OrvTzSdkTextCallback callBack, void* user);
/* `config` may be NULL. */
void OrvTzSdk_openAsrWithAsrRequestConfig(OrvTzSdkRef* sdk, const OrvAsrRequestConfigRef* config);
void OrvTzSdk_stopAsr(OrvTzSdkRef* sdk);
void OrvTzSdk_cleanSession(OrvTzSdkRef* sdk);
void OrvTzSdk_endRTC(OrvTzSdkRef* sdk);
/* The raw value of the OrvHumanState: talking 0, idle 1, offline 2, loading 3. */
int64_t OrvTzSdk_humanState(OrvTzSdkRef* sdk);
void OrvTzSdk_destory(OrvTzSdkRef* sdk);
/* Only here: start the media over HTTP and poll its configuration (state wssConnected). */
void OrvTzSdk_innerStartRTC(OrvTzSdkRef* sdk);
/* Only here: the FAQ mode sent with the next question, stored as given. */
void OrvTzSdk_changeModeWithMode(OrvTzSdkRef* sdk, int64_t mode);

#ifdef __cplusplus
}
#endif

#endif /* TZSDK_TZSDK_H */
