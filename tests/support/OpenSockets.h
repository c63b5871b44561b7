#pragma once

#include <cstddef>
#include <cstdint>

namespace tzsdk::test {

// How many of this process's descriptors are TCP sockets whose peer is `port` (on loopback,
// IPv4 or IPv6): the client ends of connections to a server on that port, and not the
// server's own ends, which are bound to the port. Read from /proc.
std::size_t socketsConnectedTo(std::uint16_t port);

}  // namespace tzsdk::test
