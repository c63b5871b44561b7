#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/owt/ConferenceClient.h"
#include "platform/owt/ConferenceClientFactory.h"
#include "platform/owt/network/NetworkConferenceClient.h"

namespace tzsdk::test {

// A conference client that hands every call to the networked client and counts the outcomes
// once their callbacks have run, so a test can wait until the back end has heard one (and
// printed or ignored it) instead of waiting for time to pass.
class CountingConferenceClient final : public owt::ConferenceClient {
 public:
  struct Counts {
    std::atomic<int> successes{0};
    std::atomic<int> failures{0};
  };

  CountingConferenceClient(std::shared_ptr<owt::ConferenceClient> inner, std::shared_ptr<Counts> counts)
      : inner_(std::move(inner)), counts_(std::move(counts)) {}

  void join(const std::string& token, std::function<void(std::shared_ptr<owt::ConferenceInfo>)> onSuccess,
            OnFailure onFailure) override {
    inner_->join(token, succeeded(std::move(onSuccess)), failed(std::move(onFailure)));
  }
  void subscribe(std::shared_ptr<owt::RemoteStream> stream, owt::ConferenceSubscribeOptions options,
                 std::function<void(std::shared_ptr<owt::ConferenceSubscription>)> onSuccess,
                 OnFailure onFailure) override {
    inner_->subscribe(std::move(stream), std::move(options), succeeded(std::move(onSuccess)),
                      failed(std::move(onFailure)));
  }
  void leave(std::function<void()> onSuccess, OnFailure onFailure) override {
    inner_->leave(succeeded(std::move(onSuccess)), failed(std::move(onFailure)));
  }

  // For one test, the factory's clients are counting ones around the networked client.
  class Scope {
   public:
    Scope() {
      owt::ConferenceClientFactory::install(
          [counts = counts_](const owt::ConferenceClientConfiguration& c) -> std::shared_ptr<owt::ConferenceClient> {
            return std::make_shared<CountingConferenceClient>(owt::network::NetworkConferenceClient::make(c), counts);
          });
    }
    ~Scope() { owt::ConferenceClientFactory::install({}); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    int successes() const { return counts_->successes; }
    int failures() const { return counts_->failures; }

   private:
    const std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
  };

 private:
  std::function<void()> succeeded(std::function<void()> callback) const {
    return [callback = std::move(callback), counts = counts_] {
      if (callback) callback();
      ++counts->successes;
    };
  }
  template <typename T>
  std::function<void(T)> succeeded(std::function<void(T)> callback) const {
    return [callback = std::move(callback), counts = counts_](T value) {
      if (callback) callback(value);
      ++counts->successes;
    };
  }
  OnFailure failed(OnFailure callback) const {
    return [callback = std::move(callback), counts = counts_](const owt::ConferenceError& error) {
      if (callback) callback(error);
      ++counts->failures;
    };
  }

  const std::shared_ptr<owt::ConferenceClient> inner_;
  const std::shared_ptr<Counts> counts_;
};

}  // namespace tzsdk::test
