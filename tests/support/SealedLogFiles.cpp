#include "support/SealedLogFiles.h"

#include <fstream>

#include "tools/logcat/SealedLogReader.h"

namespace tzsdk::test {

std::vector<std::string> readSealedLogFiles(const std::filesystem::path& dir, const std::string& key,
                                            std::size_t& failed) {
  std::vector<std::string> lines;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    tools::SealedLogReader(key).read(
        in, [&](std::size_t, const std::string& plain) { lines.push_back(plain); },
        [&](std::size_t) { ++failed; });
  }
  return lines;
}

}  // namespace tzsdk::test
