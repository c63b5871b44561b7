#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tzsdk::test {

// The plain lines of every sealed log file in `dir`, opened with `key`; a line that does not
// open counts in `failed`.
std::vector<std::string> readSealedLogFiles(const std::filesystem::path& dir, const std::string& key,
                                            std::size_t& failed);

}  // namespace tzsdk::test
