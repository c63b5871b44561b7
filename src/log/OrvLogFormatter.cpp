/*
 * Turns each file-sink message into a plain line carrying a UTC timestamp, the level call's fixed
 * source location and the text. It seals that line with the stored key through AesGcm and writes
 * the Base64 form followed by a newline. clone passes the same key, so every copy spdlog makes
 * seals alike.
 */
#include "src/log/OrvLogFormatter.h"

#include <ctime>

#include <fmt/format.h>

#include "platform/crypto/AesGcm.h"
#include "platform/crypto/Base64.h"
#include "src/Settings.h"

namespace tzsdk {

OrvLogFormatter::OrvLogFormatter() : OrvLogFormatter(Settings::logKey()) {}

OrvLogFormatter::OrvLogFormatter(std::string key) : key_(std::move(key)) {}

std::string OrvLogFormatter::plainLine(const spdlog::details::log_msg& msg) {
  const std::time_t seconds = spdlog::log_clock::to_time_t(msg.time);
  std::tm utc{};
  // gmtime_r fills UTC fields in which tm_year counts from 1900 and tm_mon from 0, hence the +1900
  // and +1 below.
  gmtime_r(&seconds, &utc);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} +0000 [{}:{}] {}", utc.tm_year + 1900,
                     utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                     msg.source.filename ? msg.source.filename : "", msg.source.line,
                     std::string_view(msg.payload.data(), msg.payload.size()));
}

std::string OrvLogFormatter::seal(std::string_view plain) const {
  const auto sealed = crypto::AesGcm::seal(key_, plain);
  // The empty string is the failure signal that format checks for.
  return sealed ? crypto::Base64::encode(*sealed) : std::string();
}

void OrvLogFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
  const std::string line = seal(plainLine(msg));
  // A line that cannot be sealed is left out of the file rather than written in clear.
  if (line.empty()) return;
  dest.append(line.data(), line.data() + line.size());
  dest.push_back('\n');
}

std::unique_ptr<spdlog::formatter> OrvLogFormatter::clone() const {
  return std::make_unique<OrvLogFormatter>(key_);
}

}  // namespace tzsdk
