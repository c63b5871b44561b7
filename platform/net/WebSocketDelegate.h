#pragma once

#include "platform/net/WebSocketEvent.h"

namespace tzsdk::net {

class WebSocket;

// Receives a connection's events on the main queue. A connection holds its delegate weakly.
class WebSocketDelegate {
 public:
  virtual ~WebSocketDelegate() = default;
  virtual void didReceive(const WebSocketEvent& event, WebSocket& socket) = 0;
};

}  // namespace tzsdk::net
