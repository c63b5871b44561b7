#pragma once

#include <boost/asio/io_context.hpp>

namespace tzsdk::net::detail {

// The one network thread of the process: HTTP exchanges and WebSocket connections all run on
// this context, so their state needs no locks. Started at first use; stopped (never destroyed)
// when the process exits, before OpenSSL cleans up.
boost::asio::io_context& networkContext();

}  // namespace tzsdk::net::detail
