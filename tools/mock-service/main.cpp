// tzsdk-mock-service: the local stand-in of the service, on its own. Prints where it listens
// and where its CA is, then serves until interrupted. Its conference side answers every
// subscription with the simulated virtual human over real WebRTC, unless --no-conference.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "tools/mock-service/MockService.h"

namespace {

void usage() {
  std::cerr << "usage: tzsdk-mock-service [--port N] [--signature TEXT] [--ca-file PATH] [--no-conference]\n";
}

}  // namespace

int main(int argc, char** argv) {
  tzsdk::mock::MockService::Options options;
  options.conference = true;
  options.figure = tzsdk::mock::FigureMedia::Options{};
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--no-conference") {
      options.conference = false;
      options.figure.reset();
      continue;
    }
    if (i + 1 >= argc) {
      usage();
      return 2;
    }
    if (arg == "--port") {
      options.port = static_cast<std::uint16_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--signature") {
      options.signature = argv[++i];
    } else if (arg == "--ca-file") {
      options.caFile = argv[++i];
    } else {
      usage();
      return 2;
    }
  }

  // Block the stop signals before any thread starts, then wait for one of them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  auto service = tzsdk::mock::MockService::start(options);
  if (!service) {
    std::cerr << "tzsdk-mock-service: " << service.error() << "\n";
    return 1;
  }
  std::cout << "host: " << (*service)->host() << "\n"
            << "signature: " << (*service)->signature() << "\n"
            << "ca file: " << (*service)->caFile() << "\n"
            << "conference: " << (options.conference ? "on the same port, with the figure over WebRTC" : "off") << "\n"
            << "use: TZSDK_CA_FILE=" << (*service)->caFile() << "\n"
            << "speech: TZSDK_ASR_HOST=" << (*service)->host() << " (app id "
            << (*service)->speechCredentials().appId << ", secret id " << (*service)->speechCredentials().secretId
            << ", secret key: the library's default)" << std::endl;
  int received = 0;
  sigwait(&stopSignals, &received);
  return 0;
}
