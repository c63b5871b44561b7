#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <spdlog/formatter.h>

namespace tzsdk {

// Turns each message of the file sink into one sealed line: the plain line
// "2024-05-01 08:00:00 +0000 [OrvLog:35] text" sealed with AES-128-GCM and written as Base64.
class OrvLogFormatter final : public spdlog::formatter {
 public:
  OrvLogFormatter();  // seals with the configured log key
  explicit OrvLogFormatter(std::string key);

  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
  std::unique_ptr<spdlog::formatter> clone() const override;

  static std::string plainLine(const spdlog::details::log_msg& msg);
  // The Base64 sealed form of `plain`, or the empty text when sealing fails.
  std::string seal(std::string_view plain) const;

 private:
  std::string key_;
};

}  // namespace tzsdk
