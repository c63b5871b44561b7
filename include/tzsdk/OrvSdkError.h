#pragma once

#include <exception>
#include <string>

#include <tzsdk/OrvErrorCode.h>

namespace tzsdk {

// The one error object the application receives, through `tzSdkOnError`. The library makes a
// new one for each report; applications only read them.
class OrvSdkError {
 public:
  OrvSdkError(OrvErrorCode code, std::string message, std::exception_ptr exception = nullptr)
      : code(code), message(std::move(message)), exception_(std::move(exception)) {}

  OrvErrorCode code;
  std::string message;

  // The underlying error; every error the library raises leaves it absent.
  const std::exception_ptr& exception() const { return exception_; }

 private:
  std::exception_ptr exception_;
};

}  // namespace tzsdk
