#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/WebSocketDelegate.h"
#include "platform/net/WebSocketEvent.h"
#include "platform/net/WebSocketRequest.h"

namespace tzsdk::net {

// A WebSocket client connection over TLS (no compression), running on the network thread.
// Certificates are verified like HTTPS ones (system store plus TZSDK_CA_FILE, host name
// included). Calls may come from any thread; events reach the delegate on the main queue, in
// the order they happened, and only while this object is alive.
//
// Bounds, whatever the server does (WebSocketRequest):
// - what waits for the main queue: reading pauses while more than `maxPendingBytes` received
//   wait to be handled there (or wait to be sent), and resumes as the main queue drains; ping
//   and pong events are not reported while it is over;
// - frames: a message over `maxFrameBytes` is dropped (read and thrown away as it comes, so it
//   is never held whole) and the connection lives on; each drop is a warning in DiagnosticLog,
//   at most 10 lines in 10 s of the main queue's clock, then a count;
// - closing: from `disconnect()`, or the owner letting go, the socket is closed within the
//   request's `timeout` on the main queue's clock, even when the server takes nothing more (what
//   was written before and the closing handshake are given that long). Text and binary frames
//   that come after `disconnect()` are not reported.
class WebSocket : public std::enable_shared_from_this<WebSocket> {
 public:
  static std::shared_ptr<WebSocket> make(WebSocketRequest request);
  // A connection still open is closed with 1001 (going away); no event follows.
  ~WebSocket();
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  const WebSocketRequest& request() const { return request_; }
  void setDelegate(std::weak_ptr<WebSocketDelegate> delegate);

  // Opens the connection; also again after it was closed or failed, with the same request.
  // Ignored while an attempt is opening or the connection is open.
  void connect();
  // Bytes received and not yet handled on the main queue, with each event's cost there
  // (see WebSocketRequest::maxPendingBytes); for inspection.
  std::size_t pendingBytes() const;

  // Sends one text frame once the connection is open; dropped while it is not.
  void write(std::string text);
  // Sends one binary frame, in order with the text frames; dropped likewise.
  void writeBinary(std::vector<std::uint8_t> data);
  // Starts the closing handshake with `closeCode` after the frames already written; cancels an
  // attempt that is still opening. The connection ends within the request's time-out.
  void disconnect(std::uint16_t closeCode = 1000);

  struct Core;  // the network thread's side

 private:
  explicit WebSocket(WebSocketRequest request);

  const WebSocketRequest request_;
  std::shared_ptr<Core> core_;
};

}  // namespace tzsdk::net
