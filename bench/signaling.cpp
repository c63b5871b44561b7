// The conference signalling on its own: the packet codec on typical frames, and one whole
// subscription's exchange (Socket.IO connect, login, subscribe, soac, answer and ready) with the
// local stand-in service over TLS on loopback, its media side answering at once. What the
// conference adds to the start of a stream before any media work.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "platform/dispatch/MainQueue.h"
#include "platform/net/TlsTrust.h"
#include "platform/owt/protocol/LoginMessage.h"
#include "platform/owt/protocol/LoginResult.h"
#include "platform/owt/protocol/ProgressEvent.h"
#include "platform/owt/protocol/SubscriptionMessages.h"
#include "platform/socketio/EnginePacket.h"
#include "platform/socketio/Session.h"
#include "platform/socketio/SocketPacket.h"
#include "tools/mock-service/MockService.h"

namespace {

using namespace tzsdk;
using nlohmann::json;

// An SDP of the size a receive-only audio and video offer has.
std::string offerSdp() {
  std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1\r\n";
  for (int line = 0; line < 60; ++line) sdp += "a=rtcp-fb:96 nack pli transport-cc goog-remb ccm fir " + std::to_string(line) + "\r\n";
  return sdp;
}

class Setup {
 public:
  static Setup& get() {
    static Setup setup;
    return setup;
  }
  mock::MockService& mock() { return *mock_; }

 private:
  Setup() {
    mock::MockService::Options options;
    options.conference = true;
    auto started = mock::MockService::start(options);
    if (!started) {
      std::cerr << "mock service: " << started.error() << "\n";
      std::exit(1);
    }
    mock_ = std::move(*started);
    ::setenv(net::TlsTrust::kCaFileVariable, mock_->caFile().c_str(), 1);
    mock_->conference().setMedia({[](mock::AnswerRequest request, mock::ConferenceMedia::Done done) {
                                    done(std::move(request.offerSdp));
                                  },
                                  {}});
  }
  std::unique_ptr<mock::MockService> mock_;
};

void BM_DecodeLoginAnswer(benchmark::State& state) {
  auto& mock = Setup::get().mock();
  const auto stream = mock.conference().streamInfo();
  const auto frame = socketio::encode(socketio::EnginePacket{
      socketio::EnginePacket::Type::message,
      socketio::encode(socketio::SocketPacket::ack(
          0, json::array({"ok", {{"id", "p"}, {"room", {{"id", "r"}, {"streams", {stream}}}}}})))});
  for (auto _ : state) {
    const auto engine = socketio::decodeEnginePacket(frame);
    const auto packet = socketio::decodeSocketPacket(engine->data);
    const auto login = owt::protocol::decodeLoginAck(*packet->data);
    benchmark::DoNotOptimize(login.hasValue());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_DecodeLoginAnswer);

void BM_EncodeOffer(benchmark::State& state) {
  const auto sdp = offerSdp();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto frame = socketio::encode(socketio::EnginePacket{
        socketio::EnginePacket::Type::message,
        socketio::encode(socketio::SocketPacket::event("soac", owt::protocol::soacOfferMessage("t-1", sdp), 2))});
    bytes += frame.size();
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_EncodeOffer);

// Connect, login, subscribe, offer, and wait for the subscription's "ready".
void BM_SubscriptionExchange(benchmark::State& state) {
  auto& mock = Setup::get().mock();
  auto& queue = dispatch::MainQueue::shared();
  const auto sdp = offerSdp();
  const auto agent = owt::protocol::UserAgent::forThisSystem("0.0.1", {"bench", "1"});
  for (auto _ : state) {
    socketio::SessionOptions options;
    options.url = socketio::SessionOptions::endpointUrl(mock.host());
    auto session = socketio::Session::make(options);
    bool ready = false;
    bool failed = false;
    std::string subscriptionId;
    session->on("progress", [&](const json& arguments) {
      const auto event = owt::protocol::decodeProgress(arguments.at(0));
      if (event && event->kind == owt::protocol::ProgressEvent::Kind::ready && event->sessionId == subscriptionId) {
        ready = true;
      }
    });
    session->connect([&](Expected<std::string, socketio::SessionError> connected) {
      if (!connected) return void(failed = true);
      session->emit("login", owt::protocol::loginMessage(mock.conference().issueToken(), agent), [&](auto answer) {
        if (!answer || !owt::protocol::decodeLoginAck(*answer)) return void(failed = true);
        const auto streamId = mock.chatScript().channelDetail.owtStreamId;
        session->emit("subscribe", owt::protocol::subscribeMessage({streamId, "0", "1"}).value(), [&](auto answer) {
          const auto result = answer ? owt::protocol::decodeSubscribeAck(*answer)
                                     : Expected<owt::protocol::SubscriptionResult, owt::ConferenceError>(
                                           unexpected(owt::ConferenceError{}));
          if (!result) return void(failed = true);
          subscriptionId = result->id;
          session->emit("soac", owt::protocol::soacOfferMessage(result->transportId, sdp), [](auto) {});
        });
      });
    });
    if (!queue.runUntil([&] { return ready || failed; }) || failed) {
      state.SkipWithError("the exchange did not complete");
      break;
    }
    session->disconnect();
  }
}
BENCHMARK(BM_SubscriptionExchange)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
