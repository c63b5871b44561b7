#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/dispatch/MainQueue.h"
#include "platform/socketio/Session.h"
#include "tools/mock-service/MockService.h"

namespace tzsdk::test {

// A Socket.IO session of the library pointed at the stand-in's conference side, recording
// what it reports. The waits run the main queue (bounded at 30 s of real time).
class SessionProbe {
 public:
  using Answer = Expected<nlohmann::json, socketio::SessionError>;

  explicit SessionProbe(mock::MockService& service, socketio::SessionOptions options = {})
      : session(socketio::Session::make(withDefaults(service, std::move(options)))) {
    session->onDisconnect([this](const socketio::SessionError& reason) {
      onMain = onMain && queue().isMainThread();
      disconnects.push_back(reason);
    });
  }

  static socketio::SessionOptions withDefaults(mock::MockService& service, socketio::SessionOptions options) {
    if (options.url.empty()) options.url = socketio::SessionOptions::endpointUrl(service.host());
    return options;
  }
  static dispatch::MainQueue& queue() { return dispatch::MainQueue::shared(); }

  // Connects and waits for the outcome.
  Expected<std::string, socketio::SessionError> connect() {
    std::optional<Expected<std::string, socketio::SessionError>> outcome;
    session->connect([this, &outcome](Expected<std::string, socketio::SessionError> result) {
      onMain = onMain && queue().isMainThread();
      outcome = std::move(result);
    });
    if (!queue().runUntil([&] { return outcome.has_value(); })) {
      return unexpected(socketio::SessionError{socketio::SessionError::Kind::timedOut, "no outcome in 30 s"});
    }
    return std::move(*outcome);
  }

  // Emits asking for an acknowledgement; the answers land in `answers`, in order.
  void emit(std::string_view name, std::optional<nlohmann::json> data) {
    const auto slot = answers.size();
    answers.emplace_back();
    session->emit(name, std::move(data), [this, slot](Answer answer) {
      onMain = onMain && queue().isMainThread();
      ++answerCalls;
      answers[slot] = std::move(answer);
    });
  }

  // Emits and waits for the acknowledgement (or its failure).
  Answer request(std::string_view name, std::optional<nlohmann::json> data) {
    const auto slot = answers.size();
    emit(name, std::move(data));
    if (!queue().runUntil([&] { return answers[slot].has_value(); })) {
      return unexpected(socketio::SessionError{socketio::SessionError::Kind::timedOut, "no answer in 30 s"});
    }
    return *answers[slot];
  }

  bool waitFor(const std::function<bool()>& done) { return queue().runUntil(done); }

  std::shared_ptr<socketio::Session> session;
  std::vector<std::optional<Answer>> answers;
  std::size_t answerCalls = 0;
  std::vector<socketio::SessionError> disconnects;
  bool onMain = true;
};

}  // namespace tzsdk::test
