/*
 * Keeps the current recogniser-making function in one process-wide slot guarded by a mutex. `make`
 * copies the function under the lock and calls it outside the lock. `install` swaps in a new
 * function and returns the old one, which is how `Scope` puts it back.
 */
#include "platform/speech/RecognizerFactory.h"

#include <mutex>
#include <utility>

#include "platform/speech/CloudRecognizer.h"

namespace tzsdk::speech {
namespace {

struct FactorySlot {
  std::mutex mutex;
  RecognizerFactory::Make make = RecognizerFactory::builtIn();
};

FactorySlot& factorySlot() {
  static FactorySlot* const slot = new FactorySlot();  // outlives work still running at exit
  return *slot;
}

}  // namespace

std::shared_ptr<RealTimeRecognizer> RecognizerFactory::make(const SpeechConfig& config) {
  Make function;
  {
    auto& slot = factorySlot();
    std::lock_guard lock(slot.mutex);
    function = slot.make;
  }
  // Called outside the lock: a factory may well install another one.
  return function(config);
}

RecognizerFactory::Make RecognizerFactory::install(Make function) {
  // An empty function is replaced with the built-in one, so the slot never holds an empty function
  // and `make` can always call what it copies.
  if (!function) function = builtIn();
  auto& slot = factorySlot();
  std::lock_guard lock(slot.mutex);
  return std::exchange(slot.make, std::move(function));
}

RecognizerFactory::Make RecognizerFactory::builtIn() {
  return [](const SpeechConfig& config) -> std::shared_ptr<RealTimeRecognizer> {
    return CloudRecognizer::make(config);
  };
}

RecognizerFactory::Make RecognizerFactory::always(std::shared_ptr<RealTimeRecognizer> recognizer) {
  // The recogniser is captured once and the same pointer is returned on every call, whatever
  // configuration is passed.
  return [recognizer = std::move(recognizer)](const SpeechConfig&) { return recognizer; };
}

}  // namespace tzsdk::speech
