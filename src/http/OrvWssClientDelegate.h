#pragma once

#include "src/http/model/OrvWssResModel.h"

namespace tzsdk {

// What the chat-channel client tells its owner (the facade), on the main queue. Held weakly.
class OrvWssClientDelegate {
 public:
  virtual ~OrvWssClientDelegate() = default;
  // The socket connected; the client is marked connected and its heartbeat restarted.
  virtual void wssOnConnect() = 0;
  // A text frame decoded into a message.
  virtual void wssOnReceive(const OrvWssResModel& data) = 0;
  // The socket reported an error; the client has logged it and is marked not connected.
  virtual void wssOnError() = 0;
};

}  // namespace tzsdk
