#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace tzsdk {

// The one error the HTTP client hands to every error callback: code -1 with the failure's
// description for transport failures, bad status, empty or undecodable bodies; otherwise the
// reply's own code and message. Made with both values at once and only read afterwards.
class ResError {
 public:
  ResError(std::int64_t code, std::string msg) : code_(code), msg_(std::move(msg)) {}

  std::int64_t code() const { return code_; }
  const std::string& msg() const { return msg_; }

 private:
  std::int64_t code_;
  std::string msg_;
};

// `ResError(code: -1, msg: "timeout")`.
std::string debugText(const ResError& error);

}  // namespace tzsdk
