#pragma once

// How the service hands Socket.IO upgrades to its conference side: Asio types, so not part of
// the service's public header.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/Clock.h"
#include "tools/mock-service/ConferenceServer.h"
#include "tools/mock-service/MockService.h"
#include "tools/mock-service/detail/ServerWebSocket.h"

namespace tzsdk::mock::detail {

// What the conference side uses of the service.
struct ConferenceHost {
  boost::asio::io_context& io;  // the service's I/O thread
  // Runs work on the I/O thread once the service's clock reaches the time point.
  std::function<void(dispatch::TimePoint, std::function<void()>)> at;
  std::shared_ptr<dispatch::Clock> clock;
  std::string authority;                         // "127.0.0.1:<port>"
  std::function<ChannelDetail()> channelDetail;  // the chat script's, now
};

std::unique_ptr<ConferenceServer> makeConferenceServer(ConferenceHost host);
// I/O thread. A refusal for an upgrade that is not Engine.IO 4 over WebSocket.
std::optional<HttpReply> refuseSocketIo(ConferenceServer& server, const RecordedRequest& record);
// I/O thread. Takes the connection over.
void acceptSocketIo(ConferenceServer& server, ServerTlsStream stream, UpgradeRequest request);
// I/O thread, as the service stops: every connection ends, nothing is scheduled any more.
void stopConferenceServer(ConferenceServer& server);

}  // namespace tzsdk::mock::detail
