#include "platform/crypto/OpenSslRuntime.h"

#include <openssl/crypto.h>
#include <openssl/ssl.h>

namespace tzsdk::crypto {

bool OpenSslRuntime::keepUntilExit() {
  // OpenSSL decides at its first initialisation whether to register its exit handler; later
  // calls, ours or an application's, leave that decision as it is.
  static const bool initialised = OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_LOAD_SSL_STRINGS |
                                                       OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                                                   nullptr) == 1;
  return initialised;
}

namespace {
// As the library is loaded, before an application's main() or anything of ours uses OpenSSL.
[[maybe_unused]] const bool kKeptAtLoad = OpenSslRuntime::keepUntilExit();
}  // namespace

}  // namespace tzsdk::crypto
