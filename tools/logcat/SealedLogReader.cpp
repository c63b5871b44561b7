/*
 * Reads a stream line by line, Base64-decodes each non-empty line and opens it with AES-GCM under
 * the stored key. Each line goes to onPlain with its number and text, or to onFailed with only its
 * number, and both outcomes are counted.
 */
#include "tools/logcat/SealedLogReader.h"

#include "platform/crypto/AesGcm.h"
#include "platform/crypto/Base64.h"

namespace tzsdk::tools {

SealedLogReader::SealedLogReader(std::string key) : key_(std::move(key)) {}

SealedLogReader::Counts SealedLogReader::read(std::istream& in, const PlainLine& onPlain,
                                              const FailedLine& onFailed) const {
  Counts counts;
  std::string line;
  std::size_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    // An empty line still advances the line number, but it is counted neither as opened nor as
    // failed.
    if (line.empty()) continue;
    const auto combined = crypto::Base64::decode(line);
    const auto plain = combined ? crypto::AesGcm::open(key_, *combined) : std::nullopt;
    if (plain) {
      ++counts.opened;
      onPlain(number, *plain);
    } else {
      ++counts.failed;
      onFailed(number);
    }
  }
  return counts;
}

}  // namespace tzsdk::tools
