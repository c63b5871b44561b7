#pragma once

#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <tzsdk/Cons.h>

#include "platform/net/TlsTrust.h"
#include "tools/mock-service/MockService.h"

namespace tzsdk::test {

// Starts the local stand-in service for one test and points the library at it: its host in
// Cons, its signature, its CA in TZSDK_CA_FILE. Everything is put back afterwards.
class MockServiceScope {
 public:
  explicit MockServiceScope(mock::MockService::Options options = {}) {
    auto started = mock::MockService::start(std::move(options));
    if (!started) throw std::runtime_error("mock service: " + started.error());
    service_ = std::move(*started);
    if (const char* previous = std::getenv(net::TlsTrust::kCaFileVariable)) previousCaFile_ = previous;
    previousHost_ = Cons::HOST();
    previousSignature_ = Cons::signature();
    ::setenv(net::TlsTrust::kCaFileVariable, service_->caFile().c_str(), 1);
    Cons::setHOST(service_->host());
    Cons::setSignature(service_->signature());
  }

  ~MockServiceScope() {
    Cons::setHOST(previousHost_);
    Cons::setSignature(previousSignature_);
    if (previousCaFile_) {
      ::setenv(net::TlsTrust::kCaFileVariable, previousCaFile_->c_str(), 1);
    } else {
      ::unsetenv(net::TlsTrust::kCaFileVariable);
    }
  }

  MockServiceScope(const MockServiceScope&) = delete;
  MockServiceScope& operator=(const MockServiceScope&) = delete;

  mock::MockService& service() { return *service_; }
  mock::MockService* operator->() const { return service_.get(); }

  // Trust nothing but the system store, as a client that does not know the service's CA.
  static void distrustTheMockCa() { ::unsetenv(net::TlsTrust::kCaFileVariable); }

 private:
  std::unique_ptr<mock::MockService> service_;
  std::optional<std::string> previousCaFile_;
  std::string previousHost_;
  std::string previousSignature_;
};

}  // namespace tzsdk::test
