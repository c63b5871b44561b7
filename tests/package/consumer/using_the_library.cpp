#include <tzsdk/OrvTzSdk.h>

#include <cstdio>

// The application's side: every state change, error, stream start and stop and utterance.
class App : public tzsdk::OrvTzSdkDelegate {
 public:
  void tzSdkOnError(const std::shared_ptr<tzsdk::OrvSdkError>& error) override {
    std::printf("error %d: %s\n", static_cast<int>(error->code), error->message.c_str());
  }
  void tzSdkOnState(std::int64_t state) override { std::printf("state %d\n", static_cast<int>(state)); }
  void tzSdkOnProjectInfo(const std::string&) override {}  // never sent
  void tzSdkOnPlayStream() override {}                     // the figure shows: state 4
  void tzSdkOnStopStream() override {}                     // the one call from another thread
  void tzSdkOnTalkStartWithTalkRes(const std::optional<std::string>&) override {}  // state 5
  void tzSdkOnTalkEndWithTalkRes(const std::optional<std::string>&) override {}    // state 4
};

// What the application's own events do, on the main thread.
void say(const std::string& text) {
  tzsdk::OrvTzSdk::shared()->talk(text, [](const std::optional<std::string>& /*messageId*/) {});
}
void interrupt() { tzsdk::OrvTzSdk::shared()->breakTalking(); }  // while it talks (state 5)
void listen(bool on) {  // the user speaks; the answers come from the FAQ
  if (on) {
    tzsdk::OrvTzSdk::shared()->openAsr(nullptr);
  } else {
    tzsdk::OrvTzSdk::shared()->stopAsr();
  }
}
void quit() { tzsdk::dispatch::MainQueue::shared().stop(); }

int main() {
  auto app = std::make_shared<App>();
  auto sdk = tzsdk::OrvTzSdk::shared();
  sdk->setSdkDelegate(app);                      // held weakly
  tzsdk::OrvTzConfig config(/*logEnable=*/true, "<signature issued to the application>");
  config.host = "api.example.com";               // optional
  sdk->initSdk(config);                          // state 1
  auto host = tzsdk::ui::View::make({0, 0, 360, 640});
  host->setContentScaleFactor(2);
  sdk->startRTC("<project id>", host);           // states 2, 3, then tzSdkOnPlayStream and 4
  tzsdk::dispatch::MainQueue::shared().run();    // until quit()
  sdk->endRTC();                                 // states 2, 1
  sdk->destory();                                // state 0
}
