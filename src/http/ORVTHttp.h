#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <tzsdk/OrvProjectInfo.h>

#include "src/http/model/OrvProjectInfoFields.h"

#include "platform/net/HttpSession.h"
#include "src/http/model/ORVResponseProtocol.h"
#include "src/http/model/OrvAskFAQ.h"
#include "src/http/model/OrvBaseResponse.h"
#include "src/http/model/OrvResource.h"
#include "src/http/model/OrvRtcConfig.h"
#include "src/http/model/OrvSessionErrorModel.h"
#include "src/http/model/OrvSessionModel.h"
#include "src/http/model/RecordCodec.h"
#include "src/http/model/ResError.h"

namespace tzsdk {

// A request parameter: text, integer or truth value.
using OrvParameterValue = std::variant<std::string, std::int64_t, bool>;
using OrvParameters = std::map<std::string, OrvParameterValue>;

// The library's HTTPS client of the service. Each call builds one request (four fixed headers,
// parameters in a compact JSON body for POST or in the query for GET), runs it on the shared
// session, and ends in exactly one of the two callbacks on the main queue, or in none when the
// reply's code is 21000:
//   - transport failure, status outside 200 to 299, empty or undecodable body: error(-1, description);
//   - code 200: success(envelope);
//   - code 21000: nothing;
//   - any other code: error(code, message).
// Requests may be made from any thread; there is no retry, queue or cancellation.
class ORVTHttp {
 public:
  using ErrorCallback = std::function<void(ResError)>;
  template <typename T>
  using SuccessCallback = std::function<void(T)>;

  static constexpr std::chrono::milliseconds kDefaultTimeout = std::chrono::seconds(60);

  static ORVTHttp& shared();

  ORVTHttp();

  // The HTTP client's default session; set when the shared instance is made, never cleared.
  std::shared_ptr<net::HttpSession> session;

  template <ORVResponseProtocol T>
  void GET(std::string ptah, OrvParameters parameters, SuccessCallback<T> success, ErrorCallback error) {
    request<T>(std::move(ptah), "GET", std::move(parameters), std::move(success), std::move(error));
  }
  template <ORVResponseProtocol T>
  void POST(std::string ptah, OrvParameters parameters, SuccessCallback<T> success, ErrorCallback error) {
    request<T>(std::move(ptah), "POST", std::move(parameters), std::move(success), std::move(error));
  }
  // `path` is the full address; `method` is "GET" or "POST" (any other sends no parameters).
  template <ORVResponseProtocol T>
  void request(std::string path, std::string method, OrvParameters parameters, SuccessCallback<T> success,
               ErrorCallback error);

  void fetchResourceId(SuccessCallback<OrvBaseResponse<std::vector<OrvResource>>> success, ErrorCallback error);
  void createSession(const OrvResource& data, SuccessCallback<OrvBaseResponse<OrvSessionModel>> success,
                     ErrorCallback error);
  void rtcStart(const std::string& projectId, SuccessCallback<OrvBaseResponse<OrvProjectInfo>> success,
                ErrorCallback error);
  void queryConfig(const std::string& projectId, SuccessCallback<OrvBaseResponse<OrvRtcConfig>> success,
                   ErrorCallback error);
  void askFaq(const std::string& projectId, const std::string& sessionId, std::optional<std::string> text,
              std::optional<std::string> event, std::optional<std::int64_t> mode,
              SuccessCallback<OrvBaseResponse<OrvAskFAQ>> success, ErrorCallback error);
  void getWssError(const std::string& session, SuccessCallback<OrvBaseResponse<OrvSessionErrorModel>> success,
                   ErrorCallback error);

  // 60 seconds; tests shorten it so a silent server need not be waited for that long.
  std::chrono::milliseconds timeoutInterval() const { return std::chrono::milliseconds(timeoutMs_.load()); }
  void setTimeoutInterval(std::chrono::milliseconds timeout) { timeoutMs_ = timeout.count(); }

  // The request `request` sends: address (with the GET query), method, headers, body, time-out.
  net::HttpRequest prepare(std::string path, std::string method, const OrvParameters& parameters) const;

 private:
  std::atomic<std::int64_t> timeoutMs_{kDefaultTimeout.count()};
};

template <ORVResponseProtocol T>
void ORVTHttp::request(std::string path, std::string method, OrvParameters parameters, SuccessCallback<T> success,
                       ErrorCallback error) {
  net::HttpSession::Decoder<T> decode = [](std::string_view body) -> Expected<T, std::string> {
    auto decoded = decodeJSONText<T>(body);
    if (!decoded) return unexpected(decoded.error().description());
    return std::move(decoded).value();
  };
  session->dataTask<T>(
      prepare(std::move(path), std::move(method), parameters), std::move(decode),
      [success = std::move(success), error = std::move(error)](Expected<T, net::HttpError> outcome) {
        if (!outcome) {
          if (error) error(ResError(-1, outcome.error().description));
          return;
        }
        T& reply = outcome.value();
        if (reply.code == 200) {
          if (success) success(std::move(reply));
        } else if (reply.code != 21000) {  // 21000 ends the call without a word
          if (error) error(ResError(reply.code, reply.message));
        }
      });
}

}  // namespace tzsdk
