// tzsdk-logcat: prints the plain lines of sealed log files.
//
//   tzsdk-logcat [--key KEY] FILE...
//
// The key defaults to TZSDK_LOG_KEY, then to the library's built-in key. Lines that do not
// authenticate are reported on standard error with their file and line number; the exit
// status is 1 when there was any.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "src/Settings.h"
#include "tools/logcat/SealedLogReader.h"

int main(int argc, char** argv) {
  std::string key = tzsdk::Settings::logKey();
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--key" && i + 1 < argc) {
      key = argv[++i];
    } else if (arg == "-h" || arg == "--help") {
      std::cout << "usage: tzsdk-logcat [--key KEY] FILE...\n";
      return 0;
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) {
    std::cerr << "usage: tzsdk-logcat [--key KEY] FILE...\n";
    return 2;
  }
  if (key.size() != 16) {
    std::cerr << "tzsdk-logcat: the key must be exactly 16 bytes\n";
    return 2;
  }

  const tzsdk::tools::SealedLogReader reader(key);
  bool anyFailed = false;
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::cerr << path << ": cannot open\n";
      anyFailed = true;
      continue;
    }
    const auto counts = reader.read(
        in, [](std::size_t, const std::string& plain) { std::cout << plain << '\n'; },
        [&](std::size_t number) {
          std::cerr << path << ":" << number << ": line failed authentication\n";
        });
    anyFailed = anyFailed || counts.failed > 0;
  }
  return anyFailed ? 1 : 0;
}
