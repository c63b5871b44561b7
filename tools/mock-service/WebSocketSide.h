#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tzsdk::mock {

// The WebSocket connections of one side of the stand-in (chat, speech or conference), and the
// ways a hostile or stalled server treats a client, which a test can make them take on beyond
// the side's script. Each act goes to every connection of the side open when it is called,
// after what is already queued for it. Every member may be called from any thread.
class WebSocketSide {
 public:
  class Impl;
  explicit WebSocketSide(std::shared_ptr<Impl> impl);
  ~WebSocketSide();
  WebSocketSide(const WebSocketSide&) = delete;
  WebSocketSide& operator=(const WebSocketSide&) = delete;

  std::size_t openConnections() const;

  // One text frame (any text, malformed frames included).
  void sendText(std::string text);
  // `count` text frames of `text`, written back to back as fast as the connection takes them:
  // a ping storm ("2" on the conference side), junk frames, or more than the client handles.
  void flood(std::string text, std::size_t count);
  // One text message of `bytes` bytes, written in fragments so that the stand-in never holds
  // it whole.
  void sendOversizedFrame(std::uint64_t bytes);
  // The side stops reading what its connections send, now and on connections opened later, as
  // a server that hangs: the client's writes pile up once the socket buffers are full, and its
  // close is never answered.
  void stopReading();
  void resumeReading();

  Impl& impl() { return *impl_; }

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace tzsdk::mock
