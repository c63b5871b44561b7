// tzsdk-demo: for now, turns logging on, writes a few lines and says where the sealed log is.
#include <iostream>

#include "src/log/OrvLog.h"

int main() {
  tzsdk::OrvLog::logEnable(true);
  tzsdk::OrvLog::i("init sdk");
  tzsdk::OrvLog::v("demo verbose line");
  tzsdk::OrvLog::w("demo warning line");
  tzsdk::OrvLog::flush();
  for (const auto& file : tzsdk::OrvLog::currentLogFiles()) {
    std::cout << "sealed log: " << file << "\n";
  }
  std::cout << "read it with: tzsdk-logcat <file>\n";
  return 0;
}
