#pragma once

#include <memory>
#include <string>

#include <boost/asio/ssl/context.hpp>
#include <boost/system/error_code.hpp>
#include <openssl/ssl.h>

#include "platform/base/Expected.h"

namespace tzsdk::net::detail {

// A client context that verifies the peer against the system store and the extra CA file.
// Contexts are cached by CA file, so connections share one.
Expected<std::shared_ptr<boost::asio::ssl::context>> clientTlsContext(const std::string& caFile);

// Per connection: server name indication and host name (or IP address) verification.
bool prepareClientTls(SSL* ssl, const std::string& host, bool hostIsIpLiteral);

// Plain-English description of a failed TLS handshake, naming the verification error.
std::string describeTlsFailure(SSL* ssl, const boost::system::error_code& error);

}  // namespace tzsdk::net::detail
