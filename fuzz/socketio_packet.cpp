// One Socket.IO frame as the session receives it: the Engine.IO packet, the open packet, the
// Socket.IO packet, and the conference messages the client reads from events and acks.
// Whatever decodes must encode to a fixed point: decode(encode(p)) == p.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/RoundTrip.h"
#include "platform/owt/protocol/LoginResult.h"
#include "platform/owt/protocol/Notifications.h"
#include "platform/owt/protocol/ProgressEvent.h"
#include "platform/owt/protocol/SubscriptionMessages.h"
#include "platform/socketio/EnginePacket.h"
#include "platform/socketio/OpenPacket.h"
#include "platform/socketio/SocketPacket.h"

namespace {

using namespace tzsdk;

// The readers must not throw or crash on any JSON; their results are not checked.
void readConferenceMessages(const nlohmann::json& value) {
  (void)owt::protocol::decodeLoginAck(value);
  (void)owt::protocol::decodeSubscribeAck(value);
  (void)owt::protocol::decodeProgress(value);
  (void)owt::protocol::decodeStreamNotification(value);
  (void)owt::protocol::decodeParticipantNotification(value);
  (void)owt::protocol::decodeTextNotification(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view frame(reinterpret_cast<const char*>(data), size);
  const auto engine = socketio::decodeEnginePacket(frame);
  if (!engine) return 0;
  if (socketio::encode(*engine) != frame) fuzz::fail("an Engine.IO packet changed on a round trip", frame);

  if (engine->type == socketio::EnginePacket::Type::open) {
    const auto open = socketio::decodeOpenPacket(*engine);
    if (open) {
      const auto again = socketio::decodeOpenPacket(socketio::decodeEnginePacket(socketio::encode(*open)).value());
      if (!again || !(*again == *open)) fuzz::fail("an open packet changed on a round trip", frame);
    }
    return 0;
  }
  if (engine->type != socketio::EnginePacket::Type::message) return 0;

  const auto packet = socketio::decodeSocketPacket(engine->data);
  if (!packet) return 0;
  const auto text = socketio::encode(*packet);
  const auto again = socketio::decodeSocketPacket(text);
  if (!again) fuzz::fail("an encoded Socket.IO packet does not decode", again.error().message + "\n" + text);
  if (!(*again == *packet)) fuzz::fail("a Socket.IO packet changed on a round trip", text);
  if (socketio::encode(*again) != text) fuzz::fail("a Socket.IO packet's text is not a fixed point", text);

  if (packet->type == socketio::SocketPacket::Type::event) {
    for (const auto& argument : packet->eventArguments()) readConferenceMessages(argument);
  } else if (packet->type == socketio::SocketPacket::Type::ack && packet->data) {
    readConferenceMessages(*packet->data);
  }
  return 0;
}
