#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <tzsdk/OrvSdkError.h>

namespace tzsdk {

// What the application learns from the library. Every method is called on the main queue,
// synchronously with the change that causes it, except `tzSdkOnStopStream`, which comes on the
// conference client's event queue when the media back end has left.
class OrvTzSdkDelegate {
 public:
  virtual ~OrvTzSdkDelegate() = default;

  virtual void tzSdkOnError(const std::shared_ptr<OrvSdkError>& error) = 0;
  // The raw value of the new OrvTzSdkState; sent even when it equals the old one.
  virtual void tzSdkOnState(std::int64_t state) = 0;
  // Never sent by the library.
  virtual void tzSdkOnProjectInfo(const std::string& info) = 0;
  virtual void tzSdkOnPlayStream() = 0;
  virtual void tzSdkOnStopStream() = 0;
  // JSON text of the talk record; absent when it could not be written.
  virtual void tzSdkOnTalkStartWithTalkRes(const std::optional<std::string>& talkRes) = 0;
  virtual void tzSdkOnTalkEndWithTalkRes(const std::optional<std::string>& talkRes) = 0;
};

}  // namespace tzsdk
