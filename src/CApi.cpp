// The C interface: thin wrappers that own C++ objects behind opaque handles.
#include <tzsdk/tzsdk.h>

#include <map>
#include <memory>
#include <mutex>

#include <tzsdk/OrvTzSdk.h>
#include <tzsdk/ViewPicture.h>

#include "platform/dispatch/MainQueue.h"
#include "src/OrvTzSdkInternals.h"

// Each handle holds one strong reference. OrvTzSdk_shared returns a fresh handle on every call, so
// each handle must be freed with OrvTzSdk_release, which drops only that handle's reference.
struct OrvTzSdkRef {
  std::shared_ptr<tzsdk::OrvTzSdk> sdk;
};
// Holds the configuration by value; OrvTzConfig_setHost edits this copy until it is passed to
// OrvTzSdk_initSdk.
struct OrvTzConfigRef {
  tzsdk::OrvTzConfig config;
};
// Held as a shared const object so that OrvTzSdk_openAsrWithAsrRequestConfig can hand the same
// configuration to the facade without copying it.
struct OrvAsrRequestConfigRef {
  std::shared_ptr<const tzsdk::OrvAsrRequestConfig> config;
};
// Releasing the handle drops only its own reference; a view passed to startRTC is also kept by the
// facade while the session shows it.
struct TzViewRef {
  std::shared_ptr<tzsdk::ui::View> view;
};

namespace {

// Turns a null C string into an empty string, so every text argument of this API may be null.
std::string text(const char* s) { return s ? std::string(s) : std::string(); }

// A C delegate: a copy of the caller's function table. The facade holds delegates weakly, so
// the table lives here, one per facade, until it is replaced or cleared.
class CDelegate final : public tzsdk::OrvTzSdkDelegate {
 public:
  // Copies the caller's table, including its user pointer, so the caller's struct need not outlive
  // this call.
  explicit CDelegate(const OrvTzSdkDelegateFunctions& functions) : f_(functions) {}
  const OrvTzSdkDelegateFunctions& functions() const { return f_; }

  // Each override forwards only when its entry is non-null, always passing the table's user
  // pointer first; the string pointers handed out are valid only during the call.
  void tzSdkOnError(const std::shared_ptr<tzsdk::OrvSdkError>& error) override {
    if (f_.tzSdkOnError) f_.tzSdkOnError(f_.user, tzsdk::rawValue(error->code), error->message.c_str());
  }
  void tzSdkOnState(std::int64_t state) override {
    if (f_.tzSdkOnState) f_.tzSdkOnState(f_.user, state);
  }
  void tzSdkOnProjectInfo(const std::string& info) override {
    if (f_.tzSdkOnProjectInfo) f_.tzSdkOnProjectInfo(f_.user, info.c_str());
  }
  void tzSdkOnPlayStream() override {
    if (f_.tzSdkOnPlayStream) f_.tzSdkOnPlayStream(f_.user);
  }
  void tzSdkOnStopStream() override {
    if (f_.tzSdkOnStopStream) f_.tzSdkOnStopStream(f_.user);
  }
  // An absent result reaches C as a null pointer.
  void tzSdkOnTalkStartWithTalkRes(const std::optional<std::string>& talkRes) override {
    if (f_.tzSdkOnTalkStartWithTalkRes) {
      f_.tzSdkOnTalkStartWithTalkRes(f_.user, talkRes ? talkRes->c_str() : nullptr);
    }
  }
  void tzSdkOnTalkEndWithTalkRes(const std::optional<std::string>& talkRes) override {
    if (f_.tzSdkOnTalkEndWithTalkRes) {
      f_.tzSdkOnTalkEndWithTalkRes(f_.user, talkRes ? talkRes->c_str() : nullptr);
    }
  }

 private:
  OrvTzSdkDelegateFunctions f_;
};

std::mutex& delegatesMutex() {
  static std::mutex mutex;
  return mutex;
}
using DelegateMap = std::map<std::weak_ptr<tzsdk::OrvTzSdk>, std::shared_ptr<CDelegate>,
                             std::owner_less<std::weak_ptr<tzsdk::OrvTzSdk>>>;
DelegateMap& delegates() {
  static DelegateMap map;
  return map;
}

}  // namespace

extern "C" {

// A null signature becomes an empty one.
OrvTzConfigRef* OrvTzConfig_initWithLogEnable_signature(bool logEnable, const char* signature) {
  return new OrvTzConfigRef{tzsdk::OrvTzConfig(logEnable, text(signature))};
}

// A null host clears any host set earlier; initSdk also ignores an empty host, so the built-in
// host stays.
void OrvTzConfig_setHost(OrvTzConfigRef* config, const char* host) {
  if (!config) return;
  config->config.host = host ? std::optional<std::string>(host) : std::nullopt;
}

void OrvTzConfig_release(OrvTzConfigRef* config) { delete config; }

OrvAsrRequestConfigRef* OrvAsrRequestConfig_initWithNeedvad_vadSilenceTime(int64_t needvad,
                                                                           int64_t vadSilenceTime) {
  return new OrvAsrRequestConfigRef{
      std::make_shared<const tzsdk::OrvAsrRequestConfig>(needvad, vadSilenceTime)};
}

void OrvAsrRequestConfig_release(OrvAsrRequestConfigRef* config) { delete config; }

TzViewRef* TzView_create(double x, double y, double width, double height) {
  return new TzViewRef{tzsdk::ui::View::make({x, y, width, height})};
}

void TzView_release(TzViewRef* view) { delete view; }

void TzView_setContentScaleFactor(TzViewRef* view, double scale) {
  if (view) view->view->setContentScaleFactor(scale);
}

// Returns false for a null view or path; otherwise it returns what the picture writer reports.
bool TzView_writePNG(TzViewRef* view, const char* path, bool checkerboard) {
  if (!view || !path) return false;
  return tzsdk::writeViewPicture(*view->view, path, checkerboard);
}

// Runs main-queue tasks on the calling thread until the deadline passes; for example, 200 keeps
// dispatching for about 200 ms.
void TzMainQueue_runFor(int64_t milliseconds) {
  auto& queue = tzsdk::dispatch::MainQueue::shared();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  queue.runUntil([deadline] { return std::chrono::steady_clock::now() >= deadline; },
                 std::chrono::milliseconds(milliseconds));
}

// Runs only the tasks already queued, then returns.
void TzMainQueue_runPending(void) { tzsdk::dispatch::MainQueue::shared().runPending(); }

OrvTzSdkRef* OrvTzSdk_shared(void) { return new OrvTzSdkRef{tzsdk::OrvTzSdk::shared()}; }

// A null handle clears the shared instance; the next OrvTzSdk_shared then creates a new facade.
void OrvTzSdk_setShared(OrvTzSdkRef* sdk) { tzsdk::OrvTzSdk::setShared(sdk ? sdk->sdk : nullptr); }

void OrvTzSdk_release(OrvTzSdkRef* sdk) { delete sdk; }

// The facade holds its delegate weakly, so the map keeps the C delegate alive. Entries of facades
// that no longer exist are pruned on each call. The replaced delegate is moved into `previous`, so
// it is destroyed only after the lock is released. A null table clears both the entry and the
// facade's delegate.
void OrvTzSdk_setSdkDelegate(OrvTzSdkRef* sdk, const OrvTzSdkDelegateFunctions* delegate) {
  if (!sdk) return;
  std::shared_ptr<CDelegate> previous;
  std::shared_ptr<CDelegate> next = delegate ? std::make_shared<CDelegate>(*delegate) : nullptr;
  {
    std::lock_guard lock(delegatesMutex());
    auto& map = delegates();
    std::erase_if(map, [](const auto& entry) { return entry.first.expired(); });
    const std::weak_ptr<tzsdk::OrvTzSdk> key = sdk->sdk;
    if (next) {
      previous = std::exchange(map[key], next);
    } else if (const auto found = map.find(key); found != map.end()) {
      previous = std::move(found->second);
      map.erase(found);
    }
  }
  // The facade receives a weak reference; the map entry is what keeps `next` alive.
  sdk->sdk->setSdkDelegate(next);
}

// Returns false when no delegate is set or when the delegate was set from C++ and is not a
// table-backed one.
bool OrvTzSdk_sdkDelegate(OrvTzSdkRef* sdk, OrvTzSdkDelegateFunctions* out) {
  if (!sdk || !out) return false;
  const auto current = std::dynamic_pointer_cast<CDelegate>(sdk->sdk->sdkDelegate());
  if (!current) return false;
  *out = current->functions();
  return true;
}

bool OrvTzSdk_initSdk(OrvTzSdkRef* sdk, const OrvTzConfigRef* config) {
  if (!sdk || !config) return false;
  return sdk->sdk->initSdk(config->config);
}

void OrvTzSdk_startRTCWithProjectId_view(OrvTzSdkRef* sdk, const char* projectId, TzViewRef* view) {
  if (!sdk) return;
  sdk->sdk->startRTC(text(projectId), view ? view->view : nullptr);
}

// The callback receives the sent message's id, or null when there is none; the string is valid
// only during the callback.
void OrvTzSdk_talkWithContent_callBack(OrvTzSdkRef* sdk, const char* content,
                                       OrvTzSdkTextCallback callBack, void* user) {
  if (!sdk) return;
  sdk->sdk->talk(text(content), [callBack, user](const std::optional<std::string>& id) {
    if (callBack) callBack(user, id ? id->c_str() : nullptr);
  });
}

void OrvTzSdk_breakTalking(OrvTzSdkRef* sdk) {
  if (sdk) sdk->sdk->breakTalking();
}

void OrvTzSdk_askWithContent_callBack(OrvTzSdkRef* sdk, const char* content,
                                      OrvTzSdkTextCallback callBack, void* user) {
  if (!sdk) return;
  sdk->sdk->ask(text(content), [callBack, user](const std::optional<std::string>& answer) {
    if (callBack) callBack(user, answer ? answer->c_str() : nullptr);
  });
}

void OrvTzSdk_openAsrWithAsrRequestConfig(OrvTzSdkRef* sdk, const OrvAsrRequestConfigRef* config) {
  if (sdk) sdk->sdk->openAsr(config ? config->config : nullptr);
}

void OrvTzSdk_stopAsr(OrvTzSdkRef* sdk) {
  if (sdk) sdk->sdk->stopAsr();
}

void OrvTzSdk_cleanSession(OrvTzSdkRef* sdk) {
  if (sdk) sdk->sdk->cleanSession();
}

void OrvTzSdk_endRTC(OrvTzSdkRef* sdk) {
  if (sdk) sdk->sdk->endRTC();
}

// A null handle reports offline.
int64_t OrvTzSdk_humanState(OrvTzSdkRef* sdk) {
  return sdk ? tzsdk::rawValue(sdk->sdk->humanState()) : tzsdk::rawValue(tzsdk::OrvHumanState::offline);
}

void OrvTzSdk_destory(OrvTzSdkRef* sdk) {
  if (sdk) sdk->sdk->destory();
}

void OrvTzSdk_innerStartRTC(OrvTzSdkRef* sdk) {
  if (sdk) tzsdk::OrvTzSdkInternals::innerStartRTC(*sdk->sdk);
}

void OrvTzSdk_changeModeWithMode(OrvTzSdkRef* sdk, int64_t mode) {
  if (sdk) tzsdk::OrvTzSdkInternals::changeMode(*sdk->sdk, mode);
}

}  // extern "C"
