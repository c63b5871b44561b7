#include "platform/net/detail/TlsClient.h"

#include <filesystem>
#include <map>
#include <mutex>

#include <openssl/x509v3.h>

namespace tzsdk::net::detail {

Expected<std::shared_ptr<boost::asio::ssl::context>> clientTlsContext(const std::string& caFile) {
  // Never destroyed: the network thread makes contexts until it is stopped at exit, which
  // happens after the destructors of statics made later than it (this one among them) ran.
  struct Cache {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<boost::asio::ssl::context>> contexts;
  };
  static Cache* const shared = new Cache();
  auto& [mutex, cache] = *shared;
  // A file rewritten in place (a restarted local service) must not be served from the cache.
  std::string key = caFile;
  if (!caFile.empty()) {
    std::error_code fsError;
    const auto size = std::filesystem::file_size(caFile, fsError);
    const auto stamp = std::filesystem::last_write_time(caFile, fsError);
    key += "|" + std::to_string(size) + "|" + std::to_string(stamp.time_since_epoch().count());
  }
  std::lock_guard lock(mutex);
  if (const auto it = cache.find(key); it != cache.end()) return it->second;

  namespace ssl = boost::asio::ssl;
  auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
  boost::system::error_code ec;
  context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                           ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                           ssl::context::no_tlsv1_1,
                       ec);
  context->set_default_verify_paths(ec);  // a machine without a store still works with the CA file
  if (!caFile.empty()) {
    context->load_verify_file(caFile, ec);
    if (ec) {
      return unexpected("The trust anchors in \"" + caFile + "\" could not be loaded: " +
                        ec.message() + ".");
    }
  }
  context->set_verify_mode(ssl::verify_peer, ec);
  cache.emplace(key, context);
  return context;
}

bool prepareClientTls(SSL* ssl, const std::string& host, bool hostIsIpLiteral) {
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  if (hostIsIpLiteral) {
    return X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
  }
  if (SSL_set_tlsext_host_name(ssl, host.c_str()) != 1) return false;
  return X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0) == 1;
}

std::string describeTlsFailure(SSL* ssl, const boost::system::error_code& error) {
  const long verify = ssl != nullptr ? SSL_get_verify_result(ssl) : X509_V_OK;
  if (verify != X509_V_OK) {
    return std::string("The certificate for this server is invalid: ") +
           X509_verify_cert_error_string(verify) + ".";
  }
  return "A TLS error occurred: " + error.message() + ".";
}

}  // namespace tzsdk::net::detail
