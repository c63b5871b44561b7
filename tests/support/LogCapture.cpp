#include "support/LogCapture.h"

#include <algorithm>

#include <spdlog/sinks/null_sink.h>

namespace tzsdk::test {

LogCapture::LogCapture() {
  OrvLog::resetForTesting();
  // Lines still go through the real logger, but to sinks that keep nothing.
  OrvLog::setSinkFactories({[] { return std::make_shared<spdlog::sinks::null_sink_mt>(); },
                            [] { return std::make_shared<spdlog::sinks::null_sink_mt>(); }});
  OrvLog::setObserver([this](OrvLogLevel level, std::string_view text) {
    std::lock_guard lock(mutex_);
    lines_.push_back({level, std::string(text)});
  });
  OrvLog::logEnable(true);
}

LogCapture::~LogCapture() { OrvLog::resetForTesting(); }

std::vector<LogCapture::Line> LogCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> LogCapture::texts() const {
  std::vector<std::string> out;
  for (const auto& line : lines()) out.push_back(line.text);
  return out;
}

bool LogCapture::contains(OrvLogLevel level, const std::string& text) const {
  const auto all = lines();
  return std::find(all.begin(), all.end(), Line{level, text}) != all.end();
}

bool LogCapture::containsText(const std::string& text) const { return count(text) > 0; }

std::size_t LogCapture::count(const std::string& text) const {
  const auto all = texts();
  return static_cast<std::size_t>(std::count(all.begin(), all.end(), text));
}

void LogCapture::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace tzsdk::test
