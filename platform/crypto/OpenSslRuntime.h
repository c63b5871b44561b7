#pragma once

namespace tzsdk::crypto {

// OpenSSL kept up for the whole life of the process. By default OpenSSL tears itself down in an
// exit handler, while threads of the library (the log's sealing worker, the network thread) may
// still use it as the process exits. Initialised here first, it registers no such handler; the
// library does this as it is loaded, before anything else in it touches OpenSSL.
class OpenSslRuntime {
 public:
  OpenSslRuntime() = delete;

  // Idempotent and cheap after the first call. False when OpenSSL could not be initialised.
  static bool keepUntilExit();
};

}  // namespace tzsdk::crypto
